/*
 * Turns a style number into a modal question and the button that answers it. MsgBox packs its
 * arguments into a request and passes it to the installed handler or, when there is none, to the
 * Qt box. ButtonsOf is the one table from style to buttons: the buttons shown, the default and the
 * result are all found by position in its list. The handler is state of the whole process, and a
 * new one serves from the next MsgBox call on.
 */
#include "core/platform/MsgBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtDebug>

namespace platform {
namespace {

MsgBoxHandler& Handler() {
    static MsgBoxHandler handler;
    return handler;
}

struct ButtonSpec {
    QMessageBox::StandardButton button;
    MsgBoxResult result;
};

QList<ButtonSpec> ButtonsOf(int style) {
    switch (style & kMsgBoxButtonMask) {
    case vbOKCancel: return {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
    case vbAbortRetryIgnore:
        return {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
    case vbYesNoCancel: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
    case vbYesNo: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
    case vbRetryCancel: return {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
    // Covers vbOKOnly and the button values 6 and 7, which have no set of their own, so the list
    // is never empty.
    default: return {{QMessageBox::Ok, vbOK}};
    }
}

int DefaultIndexOf(int style) {
    const int n = static_cast<int>(ButtonsOf(style).size());
    int index = 0;
    if (style & vbDefaultButton3) index = 2;
    else if (style & vbDefaultButton2) index = 1;
    // A default beyond the last button falls back to the first: vbYesNo + vbDefaultButton3 gives
    // index 2 with two buttons, so Yes becomes the default.
    return index < n ? index : 0;
}

MsgBoxResult ShowWithQt(const MsgBoxRequest& request) {
    // A QMessageBox needs a QApplication; under a plain QCoreApplication, or none, the box is
    // logged instead.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        qWarning().noquote() << "MsgBox:" << request.title << "-" << request.prompt;
        return DefaultButtonOf(request.style);
    }
    QMessageBox box;
    switch (request.Icon()) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName() : request.title);
    box.setText(request.prompt);
    // Markup in a prompt is shown as typed, not rendered.
    box.setTextFormat(Qt::PlainText);
    const auto buttons = ButtonsOf(request.style);
    QList<QAbstractButton*> made;
    // Keeps made in step with buttons, so that index i means the same button in both.
    for (const auto& button : buttons) made.append(box.addButton(button.button));
    box.setDefaultButton(qobject_cast<QPushButton*>(made.value(DefaultIndexOf(request.style))));
    if (request.style & vbSystemModal) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (int i = 0; i < made.size(); ++i) {
        if (made[i] == clicked) return buttons[i].result;
    }
    // Ended without a choice (Escape, the close box, or the program ending while the box
    // waits): Cancel where there is one, else No, else the default. A question nobody
    // answered must never count as a Yes.
    for (const MsgBoxResult refusal : {vbCancel, vbNo}) {
        for (const auto& button : buttons) {
            if (button.result == refusal) return refusal;
        }
    }
    return DefaultButtonOf(request.style);
}

}  // namespace

MsgBoxResult DefaultButtonOf(int style) { return ButtonsOf(style).value(DefaultIndexOf(style)).result; }

MsgBoxResult MsgBox(const QString& prompt, int style, const QString& title) {
    const MsgBoxRequest request{prompt, style, title};
    if (Handler()) return Handler()(request);
    return ShowWithQt(request);
}

MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler) {
    MsgBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

void ShowFunctionError(const QString& procedure, int line, const QString& description) {
    // The description goes in last, so a "%1" inside it is left as it stands.
    MsgBox(QStringLiteral("Error on Line %1\r\n\r\n%2").arg(line).arg(description), vbCritical,
           procedure + QStringLiteral(" Function"));
}

}  // namespace platform
