#pragma once
// The top-level widget of a dialog window. Escape runs the dialog's own cancel command
// (or closes the window), and closing always goes through the window's close path
// (platform::Form), instead of QDialog's reject(), which would only hide the dialog and
// leave it loaded.
#include <QCloseEvent>
#include <QDialog>
#include <functional>
#include <utility>

class FormDialog : public QDialog {
public:
    explicit FormDialog(std::function<void()> onEscape = {})
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          onEscape_(std::move(onEscape)) {}

    void reject() override {
        if (onEscape_) {
            onEscape_();
        } else {
            close();
        }
    }

protected:
    // The form's close filter has decided by the time a close reaches the widget.
    void closeEvent(QCloseEvent* event) override { event->accept(); }

private:
    std::function<void()> onEscape_;
};
