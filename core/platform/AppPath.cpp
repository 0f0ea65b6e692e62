/*
 * Answers with the folder set by SetProgramFolder, or works out a default at each call while none
 * is set.
 */
#include "core/platform/AppPath.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {
namespace {
QString& Override() {
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFolder() {
    if (!Override().isEmpty()) return Override();
    // applicationDirPath needs an application object; before one exists the current folder stands
    // in.
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void SetProgramFolder(const QString& folder) {
    // The loop stops at one character, so "/" survives while "/a//" becomes "/a".
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    Override() = f;
}

}  // namespace platform
