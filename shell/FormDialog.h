#pragma once
// What the program's modal dialogs share: a dialog window that unloads its form when
// Escape dismisses it, and the character code of a typed key as key-press handlers see
// it.
#include <QDialog>

class QKeyEvent;

// Escape closes the window the way its close box does: the form unloads, so the next
// showing loads it afresh instead of finding the old window merely hidden.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    void reject() override;
};

// The character code of a key press: Enter 13, Escape 27, Backspace 8, else the typed
// character. 0 for keys that type nothing (arrows, function keys, shortcuts with Ctrl
// or Alt), which key-press handlers never see.
int KeyAsciiOf(const QKeyEvent* event);
