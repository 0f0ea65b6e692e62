#pragma once
// What the program's modal dialogs share: a dialog window whose Escape and close box go
// through the form's close path (platform::Form), so the form unloads and the next
// showing loads it afresh (QDialog's own reject() would only hide it and leave it
// loaded), and the character code of a typed key as key-press handlers see it.
#include <QDialog>
#include <functional>

class QCloseEvent;
class QKeyEvent;

class FormDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr Qt::WindowFlags kFlags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

    // Escape closes the window the way its close box does.
    explicit FormDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = kFlags);
    // Escape runs the dialog's own cancel command instead.
    explicit FormDialog(std::function<void()> onEscape);

    void reject() override;

protected:
    // The form's close filter has decided by the time a close reaches the widget.
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onEscape_;
};

// The character code of a key press: Enter 13, Escape 27, Backspace 8, else the typed
// character. 0 for keys that type nothing (arrows, function keys, shortcuts with Ctrl
// or Alt), which key-press handlers never see.
int KeyAsciiOf(const QKeyEvent* event);
