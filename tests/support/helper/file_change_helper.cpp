// A second copy of the program changing a shared file, in a process of its own, for the
// tests of what copies sharing a folder do to each other's changes
// (tests/support/FileChangeHelper.h starts it). It writes "ready" and, where it changes
// the file in rounds, waits for a line on its input before it begins, so that two of them
// start together; it ends with "done ..." or "failed <why>".
//
//   file_change_helper rounds <file> <tag> <count>
//       <count> times: locks the file, appends "<tag> <round>\n", replaces it (after a
//       Changed, reads again and appends again); "done changed=<Changed results>".
//   file_change_helper hold <file> [<new content>]
//       locks the file, says "locked", and waits for a line; with a new content then
//       replaces the file with it, says "replaced", and waits for another line.
//   file_change_helper read <file> [<wait in ms>]
//       locks the file and says "read <its content>".
//   file_change_helper ini <settings file> <key prefix> <count>
//       writes <count> keys of the section "keys", one value at a time.
//   file_change_helper categories <program folder> <name prefix> <count>
//       adds <count> categories to the program folder's Feeds Database, one at a time.
//   file_change_helper saves <file> <tag> <count> [named]
//       saves the file whole <count> times (WriteFileAtomically), "<tag> <save>" each
//       time; with "named", as on a file system without unnamed temporary files.
#include <QCoreApplication>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/syscall.h>

#include "core/mINI.h"
#include "core/platform/AppPath.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/LockedFile.h"
#include "core/platform/MsgBox.h"
#include "feeds/mFeedsDB.h"
#include "tests/support/RefuseSystemCall.h"

namespace {

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void AwaitLine() {
    std::string line;
    std::getline(std::cin, line);
}

int Failed(const QString& why) {
    Say(QStringLiteral("failed ") + why);
    return 1;
}

int Rounds(const QString& file, const QString& tag, int count) {
    Say(QStringLiteral("ready"));
    AwaitLine();
    int changed = 0;
    for (int round = 0; round < count; ++round) {
        platform::LockedFile locked(file);
        if (!locked.Locked()) return Failed(locked.Error());
        for (;;) {
            const QByteArray line = QStringLiteral("%1 %2\n").arg(tag).arg(round).toUtf8();
            const platform::LockedFile::Result result = locked.Replace(locked.Bytes() + line);
            if (result == platform::LockedFile::Result::Ok) break;
            if (result == platform::LockedFile::Result::Failed) return Failed(locked.Error());
            ++changed;
            if (!locked.Reload()) return Failed(locked.Error());
        }
    }
    Say(QStringLiteral("done changed=%1").arg(changed));
    return 0;
}

int Hold(const QString& file, const char* replacement) {
    platform::LockedFile locked(file);
    if (!locked.Locked()) return Failed(locked.Error());
    Say(QStringLiteral("locked"));
    AwaitLine();
    if (replacement != nullptr) {
        if (locked.Replace(replacement) != platform::LockedFile::Result::Ok) return Failed(locked.Error());
        Say(QStringLiteral("replaced"));
        AwaitLine();
    }
    Say(QStringLiteral("done"));
    return 0;
}

int Read(const QString& file, std::chrono::milliseconds wait) {
    platform::LockedFile locked(file, wait);
    if (!locked.Locked()) return Failed(locked.Error());
    Say(QStringLiteral("read ") + QString::fromUtf8(locked.Bytes()));
    return 0;
}

int Ini(const QString& file, const QString& prefix, int count) {
    Say(QStringLiteral("ready"));
    AwaitLine();
    mINI::SetINIFile(file, 5000);
    for (int i = 0; i < count; ++i) {
        mINI::WriteINI(QStringLiteral("keys"), prefix + QString::number(i), i);
        if (!mINI::LastWriteError().isEmpty()) return Failed(mINI::LastWriteError());
    }
    Say(QStringLiteral("done"));
    return 0;
}

int Categories(const QString& folder, const QString& prefix, int count) {
    Say(QStringLiteral("ready"));
    AwaitLine();
    platform::SetProgramFolder(folder);
    for (int i = 0; i < count; ++i) {
        if (!mFeedsDB::AddCategory(prefix + QString::number(i))) return Failed(QStringLiteral("not added"));
    }
    Say(QStringLiteral("done"));
    return 0;
}

int Saves(const QString& file, const QString& tag, int count, bool named) {
    // As FAT, exFAT and many network shares do: no unnamed temporary files.
    if (named && !testing_support::RefuseSystemCall(__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP)) {
        return Failed(QStringLiteral("unnamed temporary files cannot be refused here"));
    }
    Say(QStringLiteral("ready"));
    AwaitLine();
    for (int save = 0; save < count; ++save) {
        QString error;
        if (!platform::WriteFileAtomically(file, QStringLiteral("%1 %2").arg(tag).arg(save).toUtf8(), &error)) {
            return Failed(QStringLiteral("save %1: %2").arg(save).arg(error));
        }
    }
    Say(QStringLiteral("done"));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A box would wait for a click nobody gives: its text is the failure.
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest& box) {
        Say(QStringLiteral("failed [%1] %2").arg(box.title, box.prompt));
        std::fflush(stdout);
        std::_Exit(1);
        return platform::vbOK;
    });
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("rounds") && args.size() == 5) return Rounds(args[2], args[3], args[4].toInt());
    if (command == QLatin1String("hold") && args.size() >= 3) return Hold(args[2], argc > 3 ? argv[3] : nullptr);
    if (command == QLatin1String("read") && args.size() >= 3)
        return Read(args[2], std::chrono::milliseconds(
                                 args.value(3, QString::number(platform::kFileLockWait.count())).toLongLong()));
    if (command == QLatin1String("ini") && args.size() == 5) return Ini(args[2], args[3], args[4].toInt());
    if (command == QLatin1String("categories") && args.size() == 5)
        return Categories(args[2], args[3], args[4].toInt());
    if (command == QLatin1String("saves") && (args.size() == 5 || (args.size() == 6 && args[5] == "named")))
        return Saves(args[2], args[3], args[4].toInt(), args.size() == 6);
    std::fputs("usage: see tests/support/helper/file_change_helper.cpp\n", stderr);
    return 2;
}
