// Whole-file replacement when the disk takes a write only in part.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/platform/AtomicFile.h"
#include "tests/support/RefuseWrites.h"

TEST(WriteFileAtomically, APartialWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    ASSERT_TRUE(platform::WriteFileAtomically(path, "old content"));
    // Small enough to sit in the file's write buffer, large and small past the limit.
    for (const int size : {100, 1 << 20}) {
        QString error;
        bool written = true;
        {
            const testing_support::RefuseWrites full;
            written = platform::WriteFileAtomically(path, QByteArray(size, 'x'), &error);
        }
        EXPECT_FALSE(written) << size;
        EXPECT_FALSE(error.isEmpty()) << size;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("old content")) << size;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"data.xml"})) << size;
    }
}

// A save killed between naming its temporary file and the rename leaves
// "<name>.XXXXXX" behind. The next save of that file removes exactly those leftovers:
// older than the save, beside the file, of its name, six random letters.
TEST(WriteFileAtomically, TheNextSaveRemovesLeftoversOfKilledSavesOnly) {
    QTemporaryDir dir;
    const auto path = [&](const QString& name) { return dir.filePath(name); };
    const auto put = [&](const QString& name, qint64 ageSeconds) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<categories><category name=\"half\"/></categories>");
        ASSERT_TRUE(f.flush());  // a later flush would stamp the file anew
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    ASSERT_TRUE(platform::WriteFileAtomically(path("feeds.fdb"), "old"));
    struct Case {
        const char* name;
        qint64 ageSeconds;
        bool removed;
    };
    // clang-format off
    const QList<Case> cases = {
        {"feeds.fdb.pWsuag", 3600, true},
        {"feeds.fdb.XkcQmB", 1, true},
        {"feeds.fdb.pWsuag.keep", 3600, false},   // longer name
        {"feeds.fdb.pWsu4g", 3600, false},        // not six letters
        {"feeds.fdb.pWsua", 3600, false},         // five
        {"feeds.fdb.backup", 3600, false},        // a typed name
        {"feeds.fdb.BACKUP", 3600, false},
        {"feeds.fdb.Backup", 3600, false},
        {"feeds.fdbxpWsuag", 3600, false},        // no dot
        {"feeds.fdc.pWsuag", 3600, false},        // another file's
        {"Data/feeds.fdb.pWsuag", 3600, false},   // not beside it
        {"feeds.fdb.NqTzRe", -3600, false},       // newer than the save: another one may be under way
    };
    // clang-format on
    for (const Case& c : cases) put(c.name, c.ageSeconds);
    // A folder of that name is no leftover.
    ASSERT_TRUE(QDir().mkpath(path("feeds.fdb.DirNmE")));
    const timespec anHourAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path("feeds.fdb.DirNmE")).constData(), anHourAgo, 0), 0);

    ASSERT_TRUE(platform::WriteFileAtomically(path("feeds.fdb"), "new"));

    for (const Case& c : cases) EXPECT_EQ(!QFile::exists(path(c.name)), c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(path("feeds.fdb.DirNmE")).isDir());
    QFile saved(path("feeds.fdb"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
}
