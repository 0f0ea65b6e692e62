// After the setup, the desktop can open the delivered help file: F1 hands "Help.chm" to
// the toolkit's opener, which on a desktop without an opener of its own runs xdg-open;
// xdg-open opens the program the desktop associates with the file's type. The test asks
// the desktop exactly what xdg-open asks, for a user without associations of their own
// (the test programs point the user's configuration and data folders at empty folders).
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// Runs a program and returns its first line of output (empty when it cannot run).
QString FirstLineOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(testing_support::kHangGuardMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The Exec line's program of a desktop entry found in the XDG data folders.
QString ProgramOfDesktopEntry(const QString& entry) {
    const QString path =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("applications/") + entry);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5)).section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

}  // namespace

TEST(DesktopAfterSetup, HelpFileHasAnAssociatedViewer) {
    const char* setup = "; tools/setup.sh installs it";
    EXPECT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) << "no xdg-open" << setup;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    ASSERT_FALSE(xdgMime.isEmpty()) << "no xdg-mime" << setup;

    const QString help = QStringLiteral(TOLVANE_FILES_DIR "/Help.chm");
    ASSERT_TRUE(QFile::exists(help));
    const QString type = FirstLineOf(xdgMime, {QStringLiteral("query"), QStringLiteral("filetype"), help})
                             .section(QLatin1Char(';'), 0, 0);
    EXPECT_TRUE(type == QLatin1String("application/vnd.ms-htmlhelp") || type == QLatin1String("application/x-chm"))
        << "the desktop takes Help.chm for \"" << type.toStdString() << "\"";

    const QString viewer = FirstLineOf(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    ASSERT_TRUE(viewer.endsWith(QLatin1String(".desktop")))
        << "no program is associated with " << type.toStdString() << setup;
    const QString program = ProgramOfDesktopEntry(viewer);
    EXPECT_FALSE(program.isEmpty()) << viewer.toStdString() << " names no program";
    EXPECT_FALSE(QStandardPaths::findExecutable(program).isEmpty() && !QFile::exists(program))
        << viewer.toStdString() << " names " << program.toStdString() << ", which is not installed";
}
