// A file changed by one copy of the program at a time, and never over a change made from
// outside since it was read: copies as real processes (tests/support/FileChangeHelper.h).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <utime.h>

#include "core/platform/LockedFile.h"
#include "tests/support/FileChangeHelper.h"
#include "tests/support/RefuseSystemCall.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::LockedFile;
using testing_support::FileChangeHelper;
using testing_support::WaitUntil;

// Long enough for nothing, as the lock of another process that never lets go is waited for.
constexpr auto kShortWait = 50ms;

QByteArray Content(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Another program's save: a new file renamed over the old one.
void RenameOver(const QString& path, const QByteArray& bytes) {
    const QString other = path + QStringLiteral(".outside");
    Put(other, bytes);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
}

// Whether the process has the file (or folder) at path open.
bool HasOpen(qint64 pid, const QString& path) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path) return true;
    }
    return false;
}

}  // namespace

// Reading and replacing a file as WriteFileAtomically replaces it: whole, in its place, a
// link followed; a missing file is read as missing and made.
TEST(LockedFile, ReadsTheFileAndReplacesItWhereItStands) {
    struct Case {
        const char* what;
        bool exists;
        bool throughLink;
    };
    for (const Case& c : {Case{"an existing file", true, false}, Case{"a missing file", false, false},
                          Case{"a file named by a link", true, true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("feeds.fdb"));
        const QString path = c.throughLink ? dir.filePath(QStringLiteral("link.fdb")) : file;
        if (c.exists) Put(file, "<categories/>");
        if (c.throughLink) {
            ASSERT_TRUE(QFile::link(file, path));
        }

        LockedFile locked(path);
        ASSERT_TRUE(locked.Locked()) << locked.Error().toStdString();
        EXPECT_EQ(locked.Exists(), c.exists);
        EXPECT_EQ(locked.Bytes(), c.exists ? QByteArray("<categories/>") : QByteArray());
        ASSERT_EQ(locked.Replace("<categories><category name=\"A\"/></categories>"), LockedFile::Result::Ok)
            << locked.Error().toStdString();
        EXPECT_EQ(Content(file), QByteArray("<categories><category name=\"A\"/></categories>"));
        EXPECT_EQ(QFileInfo(path).isSymLink(), c.throughLink);
        EXPECT_EQ(locked.Bytes(), Content(file));
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &now), 0);
        EXPECT_TRUE(locked.Exists());
        EXPECT_EQ(locked.Identity().inode, quint64(now.st_ino));
        EXPECT_EQ(locked.Identity().size, qint64(now.st_size));
        const QStringList expected = c.throughLink ? QStringList{"feeds.fdb", "link.fdb"} : QStringList{"feeds.fdb"};
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    }
}

// Two copies each change one file in 100 rounds, read, change, replace: every change of
// both is in the file, and neither ever found the other's change under its feet (they took
// turns). The same for a file that the first round makes.
TEST(LockedFile, TwoCopiesChangingOneFileTakeTurnsAndLoseNothing) {
    constexpr int kRounds = 100;
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an existing file" : "a file made by the first round");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.txt"));
        if (exists) Put(path, "");
        const QString rounds = QString::number(kRounds);
        EXPECT_EQ(testing_support::RunTogether({{"rounds", path, "A", rounds}, {"rounds", path, "B", rounds}}),
                  (std::vector<std::string>{"done changed=0 exit 0", "done changed=0 exit 0"}));
        const QList<QByteArray> lines = Content(path).split('\n');
        ASSERT_EQ(lines.size(), 2 * kRounds + 1);
        int nextA = 0;
        int nextB = 0;
        for (const QByteArray& line : lines.first(2 * kRounds)) {
            int& next = line.startsWith("A ") ? nextA : nextB;
            EXPECT_EQ(line.mid(2).toInt(), next) << line.toStdString();
            ++next;
        }
        EXPECT_EQ(nextA, kRounds);
        EXPECT_EQ(nextB, kRounds);
    }
}

// Another copy holding the file (or, while it is missing, its folder) past the wait (the
// one given, or the one a test set for every LockedFile): the lock is not had, the reason
// says so, and a replace is refused with the file as it was. Once that copy ends, the lock
// is had.
TEST(LockedFile, ALockHeldByAnotherCopyPastTheWaitIsNotHadAndSaysSo) {
    struct Case {
        const char* what;
        bool exists;
        bool waitSetForAll;
    };
    for (const Case& c : {Case{"an existing file", true, false}, Case{"a missing file", false, false},
                          Case{"the wait set for all", true, true}}) {
        SCOPED_TRACE(c.what);
        const bool exists = c.exists;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppCfg.cfg"));
        if (exists) Put(path, "[app]\r\n");
        FileChangeHelper holder({"hold", path});
        ASSERT_EQ(holder.NextLine(), "locked");

        std::optional<LockedFile> made;
        if (c.waitSetForAll) {
            const auto previous = platform::SetFileLockWait(kShortWait);
            made.emplace(path);
            platform::SetFileLockWait(previous);
        } else {
            made.emplace(path, kShortWait);
        }
        const int number = errno;
        LockedFile& locked = *made;
        EXPECT_FALSE(locked.Locked());
        EXPECT_EQ(number, EWOULDBLOCK);
        // Given up after the wait given, or the one set for all.
        EXPECT_TRUE(
            locked.Error().endsWith(QStringLiteral("in use by another program (locked for more than 0.05 seconds)")))
            << locked.Error().toStdString();
        EXPECT_EQ(locked.Replace("[app]\r\nmins=1\r\n"), LockedFile::Result::Failed);
        EXPECT_EQ(Content(path), exists ? QByteArray("[app]\r\n") : QByteArray("<missing>"));

        holder.Tell();
        EXPECT_EQ(holder.NextLine(), "done");
        EXPECT_EQ(holder.Finish(), 0);
        LockedFile after(path, kShortWait);
        EXPECT_TRUE(after.Locked()) << after.Error().toStdString();
    }
}

namespace {

// Changes the file between a LockedFile's read and its replace, as another program does,
// and says what went wrong (nothing: empty). The change made from outside stays; the
// replace says Changed, and after a new read the change made again on it goes through.
QString ChangeFromOutside(const QString& what) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("feed.fdb"));
    const bool madeOutside = what == QLatin1String("made where there was none");
    if (!madeOutside) Put(path, "read;");
    LockedFile locked(path);
    if (!locked.Locked()) return QStringLiteral("not locked: ") + locked.Error();

    QByteArray outside = "outside;";
    if (what == QLatin1String("renamed over")) {
        RenameOver(path, outside);
    } else if (what == QLatin1String("written in place")) {
        // Of the same size, and stamped an hour back, so that only the stamp tells.
        outside = "READ;";
        Put(path, outside);
        const utimbuf anHourAgo{::time(nullptr) - 3600, ::time(nullptr) - 3600};
        ::utime(QFile::encodeName(path).constData(), &anHourAgo);
    } else if (what == QLatin1String("deleted")) {
        QFile::remove(path);
        outside = "<missing>";
    } else {
        Put(path, outside);
    }

    const LockedFile::Result first = locked.Replace(locked.Bytes() + "mine;");
    if (first != LockedFile::Result::Changed) return QStringLiteral("the first replace did not say Changed");
    if (Content(path) != outside) return QStringLiteral("the outside change was lost: ") + Content(path);
    if (!locked.Reload()) return QStringLiteral("not read again: ") + locked.Error();
    const QByteArray expected = (outside == "<missing>" ? QByteArray() : outside) + "mine;";
    if (locked.Replace(locked.Bytes() + "mine;") != LockedFile::Result::Ok)
        return QStringLiteral("the second replace failed: ") + locked.Error();
    if (Content(path) != expected) return QStringLiteral("after the second replace: ") + Content(path);
    if (QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) != QStringList{"feed.fdb"})
        return QStringLiteral("left: ") + QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ');
    return {};
}

const char* const kOutsideChanges[] = {"renamed over", "written in place", "deleted", "made where there was none"};

}  // namespace

TEST(LockedFile, AChangeFromOutsideBetweenReadAndReplaceIsKept) {
    for (const char* what : kOutsideChanges) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ChangeFromOutside(QString::fromLatin1(what)).toStdString(), "");
    }
}

// The same where the file system has no renames with flags (a network share, FUSE): the
// look just before a plain rename.
TEST(LockedFile, AChangeFromOutsideIsKeptWhereRenamesHaveNoFlags) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const char* what : kOutsideChanges) {
        SCOPED_TRACE(what);
        EXPECT_EXIT(
            {
                if (!testing_support::RefuseSystemCall(__NR_renameat2, 4, ~0u, EINVAL)) std::_Exit(3);
                const QString wrong = ChangeFromOutside(QString::fromLatin1(what));
                std::fputs(wrong.toUtf8().constData(), stderr);
                std::_Exit(wrong.isEmpty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// LockedFiles of one file in one process, nested or on another thread, share the lock
// without waiting; it is let go when the last of them ends, not before.
TEST(LockedFile, LockedFilesOfOneFileInOneProcessShareTheLock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("feed.fdb"));
    Put(path, "0;");
    const auto otherCopyGetsIt = [&] {
        FileChangeHelper reader({"read", path, QString::number(kShortWait.count())});
        const std::string line = reader.NextLine();
        reader.Finish();
        return line.rfind("read ", 0) == 0;
    };
    {
        LockedFile outer(path);
        ASSERT_TRUE(outer.Locked());
        {
            LockedFile inner(path, kShortWait);
            ASSERT_TRUE(inner.Locked()) << inner.Error().toStdString();
            bool lockedOnThread = false;
            std::thread([&] { lockedOnThread = LockedFile(path, kShortWait).Locked(); }).join();
            EXPECT_TRUE(lockedOnThread);
            ASSERT_EQ(inner.Replace(inner.Bytes() + "inner;"), LockedFile::Result::Ok);
        }
        EXPECT_FALSE(otherCopyGetsIt());
        // The outer one read the file before the inner one replaced it.
        ASSERT_EQ(outer.Replace(outer.Bytes() + "outer;"), LockedFile::Result::Changed);
        ASSERT_TRUE(outer.Reload());
        ASSERT_EQ(outer.Replace(outer.Bytes() + "outer;"), LockedFile::Result::Ok);
        EXPECT_FALSE(otherCopyGetsIt());
    }
    EXPECT_TRUE(otherCopyGetsIt());
    EXPECT_EQ(Content(path), QByteArray("0;inner;outer;"));
}

// A copy that waits for a file while another replaces it gets the new file, once the other
// lets go of that too: the lock went with the file to its new content, and the waiting copy
// looked again at what the path holds. The same for a file made meanwhile.
TEST(LockedFile, ACopyWaitingWhileTheFileIsReplacedGetsTheNewFile) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an existing file" : "a file made meanwhile");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("feed.fdb"));
        if (exists) Put(path, "old");
        FileChangeHelper holder({"hold", path, "new"});
        ASSERT_EQ(holder.NextLine(), "locked");
        FileChangeHelper waiting({"read", path});
        // It waits on the file, or on the folder while there is none.
        ASSERT_TRUE(WaitUntil([&] { return HasOpen(waiting.Pid(), exists ? path : dir.path()); }));

        holder.Tell();
        ASSERT_EQ(holder.NextLine(), "replaced");
        FileChangeHelper third({"read", path, QString::number(kShortWait.count())});
        EXPECT_EQ(third.NextLine().rfind("failed ", 0), 0u) << "the new file was not locked";
        holder.Tell();
        EXPECT_EQ(holder.NextLine(), "done");
        EXPECT_EQ(waiting.NextLine(), "read new");
        EXPECT_EQ(waiting.Finish(), 0);
    }
}

// A file that another program replaces between the read and the replace of every change (a
// sync tool rewriting it without pause) is left as that program leaves it once it did so to
// each of kChangeTries replaces in a row: the change is given up and says so, as a lock not
// had in time does. Replaced fewer times, the change is made on the file as it is then.
TEST(LockedFile, AChangeIsGivenUpWhenTheFileWasReplacedDuringEachOfItsTries) {
    for (const int replacedTimes : {platform::kChangeTries - 1, platform::kChangeTries}) {
        SCOPED_TRACE(replacedTimes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("feeds.fdb"));
        Put(path, "0;");
        int outside = 0;
        const auto previous = LockedFile::SetBeforeReplace([&](const QString& replaced) {
            if (QFileInfo(replaced).fileName() == "feeds.fdb" && outside < replacedTimes)
                RenameOver(path, "outside " + QByteArray::number(++outside) + ";");
        });
        LockedFile locked(path);
        ASSERT_TRUE(locked.Locked()) << locked.Error().toStdString();
        int tries = 0;
        bool readAgain = true;
        int number = 0;
        while (readAgain && tries <= 2 * platform::kChangeTries) {
            ++tries;
            const LockedFile::Result result = locked.Replace(locked.Bytes() + "mine;");
            if (result != LockedFile::Result::Changed) break;
            readAgain = locked.ReadAgain();
            number = errno;
        }
        LockedFile::SetBeforeReplace(previous);
        EXPECT_EQ(outside, replacedTimes);
        if (replacedTimes < platform::kChangeTries) {
            EXPECT_EQ(tries, replacedTimes + 1);
            EXPECT_EQ(Content(path), "outside " + QByteArray::number(replacedTimes) + ";mine;");
        } else {
            EXPECT_EQ(tries, platform::kChangeTries);
            EXPECT_FALSE(readAgain);
            EXPECT_EQ(number, EWOULDBLOCK);
            EXPECT_FALSE(locked.Locked());
            EXPECT_TRUE(locked.Error().contains("was replaced by another program during each of 10 saves"))
                << locked.Error().toStdString();
            EXPECT_EQ(Content(path), "outside 10;");
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"feeds.fdb"});
    }
}
