// Whole-file replacement: when the disk takes a write only in part, and what a killed save
// leaves behind.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "core/platform/AtomicFile.h"
#include "tests/support/FileChangeHelper.h"
#include "tests/support/RefuseSystemCall.h"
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

namespace {

// Makes the file system refuse unnamed temporary files, as FAT, exFAT, many network shares
// and FUSE file systems do: opening one (O_TMPFILE, in openat's flags) fails with
// EOPNOTSUPP. For the calling process and for good, so only in a child.
bool RefuseUnnamedTemporaryFiles() {
    return testing_support::RefuseSystemCall(__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP);
}

// Saves the bytes and is killed half-way through the write, as by a power cut or kill -9:
// the file may grow by no more than 4 KB, and the write past that ends the process
// (SIGXFSZ). For a child only.
[[noreturn]] void SaveAndDieHalfWay(const QString& path, bool unnamedTemporaryFiles) {
    if (!unnamedTemporaryFiles && !RefuseUnnamedTemporaryFiles()) std::_Exit(3);
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    platform::WriteFileAtomically(path, QByteArray(1 << 20, 'h'));
    std::_Exit(4);  // not reached: the write is cut
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// A save killed while it writes leaves nothing where the file system has unnamed temporary
// files, and otherwise its temporary file, named as only a save names one (with the file's
// name cut where the whole would be too long for a name); the next save of that file
// removes it. The file itself holds the old content, then the new.
TEST(WriteFileAtomically, ASaveKilledWhileWritingLeavesNothingAfterTheNextSave) {
    // The child is a fork at the save (the "threadsafe" style would run the test again
    // from its start, in other temporary folders).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* what;
        QString name;
        bool unnamed;
        QString leftoverPrefix;  // with named files only
    };
    const QString smiles = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(60);  // 240 bytes
    const QList<Case> cases = {
        {"unnamed temporary files", "feeds.fdb", true, {}},
        {"named temporary files only", "feeds.fdb", false, ".feeds.fdb"},
        {"a name of 255 bytes", QString(255, u'n'), false, "." + QString(235, u'n')},
        {"a long name of two-byte letters", QString(120, u'\u00e9'), false, "." + QString(117, u'\u00e9')},
        {"a long name of four-byte letters", smiles, false, "." + smiles.left(2 * 58)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(platform::WriteFileAtomically(path, "old"));

        EXPECT_EXIT(SaveAndDieHalfWay(path, c.unnamed), ::testing::KilledBySignal(SIGXFSZ), "");

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("old"));
        file.close();
        const QStringList after = FilesIn(dir.path());
        if (c.unnamed) {
            EXPECT_EQ(after, QStringList({c.name}));
        } else {
            const QRegularExpression leftover("^" + QRegularExpression::escape(c.leftoverPrefix) +
                                              "\\.tolvane-tmp-[A-Za-z0-9]{6}$");
            ASSERT_EQ(after.size(), 2) << after.join(' ').toStdString();
            EXPECT_TRUE(leftover.match(after[0]).hasMatch()) << after[0].toStdString();
            EXPECT_EQ(after[1], c.name);
            // Older than the next save, as a leftover of an earlier run is.
            QFile stale(dir.filePath(after[0]));
            ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
            ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-2), QFileDevice::FileModificationTime));
        }

        ASSERT_TRUE(platform::WriteFileAtomically(path, "new"));
        EXPECT_EQ(FilesIn(dir.path()), QStringList({c.name}));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("new"));
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// A save names its temporary file ".<name>.tolvane-tmp-" and six letters or digits. The
// next save of that file removes exactly such leftovers: beside it, of its name, held by
// no save under way. Whatever else lies there (a user's "feeds.fdb.backup", another program's
// "feeds.fdb.pWsuag") stays.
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
        {".feeds.fdb.tolvane-tmp-pWsuag", 3600, true},
        {".feeds.fdb.tolvane-tmp-XkcQmB", 1, true},
        {".feeds.fdb.tolvane-tmp-backup", 3600, true},        // random letters that read as a word
        {".feeds.fdb.tolvane-tmp-BACKUP", 3600, true},
        {".feeds.fdb.tolvane-tmp-Backup", 3600, true},
        {".feeds.fdb.tolvane-tmp-a1B2c9", 3600, true},        // digits too
        {".feeds.fdb.tolvane-tmp-000000", 3600, true},
        {"feeds.fdb.backup", 3600, false},                    // a user's copy
        {"feeds.fdb.BACKUP", 3600, false},
        {"feeds.fdb.Backup", 3600, false},
        {"feeds.fdb.pWsuag", 3600, false},                    // not a name this program makes
        {"feeds.fdb.tolvane-tmp-pWsuag", 3600, false},        // no leading dot
        {".feeds.fdb.tolvane-tmp-pWsua", 3600, false},        // five
        {".feeds.fdb.tolvane-tmp-pWsuag7", 3600, false},      // seven
        {".feeds.fdb.tolvane-tmp-pWs_ag", 3600, false},       // not a letter or digit
        {".feeds.fdb.tolvane-tmp-pWsuag.keep", 3600, false},  // longer name
        {".feeds.fdb.Tolvane-tmp-pWsuag", 3600, false},       // another mark
        {".feeds.fdb.tolvane-temp-pWsuag", 3600, false},
        {".feeds.fdc.tolvane-tmp-pWsuag", 3600, false},       // another file's
        {".feeds.fdb.bak.tolvane-tmp-pWsuag", 3600, false},
        {".feeds.tolvane-tmp-pWsuag", 3600, false},
        {"Data/.feeds.fdb.tolvane-tmp-pWsuag", 3600, false},  // not beside it
    };
    // clang-format on
    for (const Case& c : cases) put(c.name, c.ageSeconds);
    // A save under way holds its temporary file's lock, however long ago it began; one of a
    // save killed before the next one began holds none.
    const struct {
        const char* name;
        qint64 ageSeconds;
    } held[] = {{".feeds.fdb.tolvane-tmp-NqTzRe", 3600}, {".feeds.fdb.tolvane-tmp-NewRun", -3600}};
    std::vector<int> holders;
    for (const auto& h : held) {
        put(h.name, h.ageSeconds);
        holders.push_back(::open(QFile::encodeName(path(h.name)).constData(), O_RDWR | O_CLOEXEC));
        ASSERT_EQ(::flock(holders.back(), LOCK_EX | LOCK_NB), 0);
    }
    put(".feeds.fdb.tolvane-tmp-NqTzRf", -3600);  // newer, but no save holds it
    // A folder or a link of that name is no leftover.
    ASSERT_TRUE(QDir().mkpath(path(".feeds.fdb.tolvane-tmp-DirNmE")));
    const timespec anHourAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(".feeds.fdb.tolvane-tmp-DirNmE")).constData(), anHourAgo, 0),
              0);
    ASSERT_TRUE(QFile::link(path("feeds.fdb.backup"), path(".feeds.fdb.tolvane-tmp-LnkNmE")));
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(".feeds.fdb.tolvane-tmp-LnkNmE")).constData(), anHourAgo,
                          AT_SYMLINK_NOFOLLOW),
              0);

    ASSERT_TRUE(platform::WriteFileAtomically(path("feeds.fdb"), "new"));

    for (const Case& c : cases) EXPECT_EQ(!QFile::exists(path(c.name)), c.removed) << c.name;
    for (const auto& h : held) EXPECT_TRUE(QFile::exists(path(h.name))) << h.name;
    for (const int fd : holders) ::close(fd);
    EXPECT_FALSE(QFile::exists(path(".feeds.fdb.tolvane-tmp-NqTzRf")));
    EXPECT_TRUE(QFileInfo(path(".feeds.fdb.tolvane-tmp-DirNmE")).isDir());
    EXPECT_TRUE(QFileInfo(path(".feeds.fdb.tolvane-tmp-LnkNmE")).isSymLink());
    QFile saved(path("feeds.fdb"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
}

// What the replaced file was to its user stays: its rights, and a link to it stays a link
// whose target gets the new content. A new file gets the usual rights.
TEST(WriteFileAtomically, TheFileKeepsItsRightsAndALinkStaysALink) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("AppCfg.cfg"));
    ASSERT_TRUE(platform::WriteFileAtomically(path, "old"));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    for (const mode_t mode : {0600, 0640, 0604, 0755}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_TRUE(platform::WriteFileAtomically(path, "new"));
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }

    const QString link = dir.filePath(QStringLiteral("link.cfg"));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(platform::WriteFileAtomically(link, "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile target(path);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("through the link"));
    EXPECT_EQ(FilesIn(dir.path()), QStringList({"AppCfg.cfg", "link.cfg"}));
}

// Two copies of the program saving one file at once, many times each, with unnamed
// temporary files and with named ones only: neither takes the other's temporary file for a
// leftover while that save is under way, however long ago it began, so no save fails; and
// a leftover of a save killed earlier is removed all the same.
TEST(WriteFileAtomically, TwoCopiesSavingOneFileAtOnceFailNoSave) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary files only" : "unnamed temporary files");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("~preview.tmp"));
        ASSERT_TRUE(platform::WriteFileAtomically(path, "old"));
        const QString leftover = dir.filePath(QStringLiteral(".~preview.tmp.tolvane-tmp-KiLLed"));
        {
            QFile half(leftover);
            ASSERT_TRUE(half.open(QIODevice::WriteOnly));
            half.write("<html><body>half");
        }
        const QStringList mode = named ? QStringList{"named"} : QStringList{};
        const QString saves = QStringLiteral("1000");
        EXPECT_EQ(testing_support::RunTogether(
                      {QStringList{"saves", path, "A", saves} + mode, QStringList{"saves", path, "B", saves} + mode}),
                  (std::vector<std::string>{"done exit 0", "done exit 0"}));
        EXPECT_EQ(FilesIn(dir.path()), QStringList({"~preview.tmp"}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray last = file.readAll();
        EXPECT_TRUE(last == "A 999" || last == "B 999") << last.toStdString();
    }
}
