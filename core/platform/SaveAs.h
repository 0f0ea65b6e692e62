#pragma once
// The common Save As dialog as one service: a window asks it for a file name; the program
// shows a QFileDialog, tests install an answer (SaveAsRecorder in tests/support/TestSupport.h)
// so that no test has to drive a real file dialog to reach what comes after it.
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace platform {

struct SaveAsRequest {
    QString title;
    QString nameFilter;     // "HTML Files (*.htm *.html)"
    QString defaultSuffix;  // appended to a name typed without one
    QString folder;         // where the dialog starts
    QWidget* owner = nullptr;
};

using SaveAsHandler = std::function<QString(const SaveAsRequest&)>;

// Asks for the name of a file to write; an empty text when the user cancelled.
QString AskSaveFileName(const SaveAsRequest& request);

// Replaces the service; returns the previous one. An empty handler restores the real
// dialog (ShowSaveAsDialog).
SaveAsHandler SetSaveAsHandler(SaveAsHandler handler);

// The real dialog, modal over the owner: a new file may be named, an existing one is
// overwritten only after the dialog's own question.
QString ShowSaveAsDialog(const SaveAsRequest& request);

}  // namespace platform
