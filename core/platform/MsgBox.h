#pragma once
// Modal message boxes. The shell shows them with QMessageBox; tests install a
// recorder that answers from a script (MsgBoxRecorder in tests/support/TestSupport.h).
#include <QString>
#include <functional>

namespace platform {

// Style bits: buttons, icon and default button, with the classic numeric values so
// that a style reads the same everywhere in the program.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
    vbApplicationModal = 0,
    vbSystemModal = 4096,
};

enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7,
};

constexpr int kMsgBoxButtonMask = 0x7;
constexpr int kMsgBoxIconMask = 0x70;
constexpr int kMsgBoxDefaultMask = 0xF00;

struct MsgBoxRequest {
    QString prompt;
    int style = vbOKOnly;
    QString title;
    int Buttons() const { return style & kMsgBoxButtonMask; }
    int Icon() const { return style & kMsgBoxIconMask; }
};

using MsgBoxHandler = std::function<MsgBoxResult(const MsgBoxRequest&)>;

// Shows a modal box and returns the button the user chose.
MsgBoxResult MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {});

// Replaces the service; returns the previous one. An empty handler restores the default,
// which shows a QMessageBox when a QApplication runs and otherwise logs the box and
// answers with its default button.
MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler);

// The button a box answers with when nobody chooses (its default button).
MsgBoxResult DefaultButtonOf(int style);

// The box of an unexpected failure in a larger procedure: "Error on Line <n>", two line
// breaks and the description, stop icon, titled "<procedure> Function".
void ShowFunctionError(const QString& procedure, int line, const QString& description);

}  // namespace platform
