/*
 * Sends Escape to the cancel command if one was given, otherwise to close(), and reduces key
 * events to character codes.
 */
#include "shell/FormDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

FormDialog::FormDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

FormDialog::FormDialog(std::function<void()> onEscape) : QDialog(nullptr, kFlags), onEscape_(std::move(onEscape)) {}

void FormDialog::reject() {
    if (onEscape_) {
        onEscape_();
    } else {
        close();
    }
}

void FormDialog::closeEvent(QCloseEvent* event) { event->accept(); }

int KeyAsciiOf(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    default: break;
    }
    // The named keys were answered above, so Ctrl+Enter still gives 13 while Ctrl+A gives 0. Tab,
    // code 9, falls below 32 and gives 0.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() == 127) return 0;
    return text.at(0).unicode();
}
