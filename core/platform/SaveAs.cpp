/*
 * Passes a request for a file name to the installed handler or, when there is none, to a Qt dialog
 * that it runs and destroys itself.
 */
#include "core/platform/SaveAs.h"

#include <QFileDialog>
#include <QPointer>

namespace platform {
namespace {

SaveAsHandler& Handler() {
    static SaveAsHandler handler;
    return handler;
}

}  // namespace

QString AskSaveFileName(const SaveAsRequest& request) {
    const SaveAsHandler& handler = Handler();
    return handler ? handler(request) : ShowSaveAsDialog(request);
}

SaveAsHandler SetSaveAsHandler(SaveAsHandler handler) {
    SaveAsHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

QString ShowSaveAsDialog(const SaveAsRequest& request) {
    // The owner may close while the dialog waits (the program ends): the dialog goes with it.
    QPointer<QFileDialog> dialog = new QFileDialog(request.owner);
    // The dialog must outlive its closing, since selectedFiles is read after exec; the delete
    // below ends it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(request.nameFilter);
    dialog->setDefaultSuffix(request.defaultSuffix);
    dialog->setDirectory(request.folder);
    dialog->selectFile(QString());
    const int result = dialog->exec();
    // The owner was destroyed during exec and took its child along, so there is nothing left to
    // read or delete.
    if (!dialog) return {};
    const QString file = result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    delete dialog;
    return file;
}

}  // namespace platform
