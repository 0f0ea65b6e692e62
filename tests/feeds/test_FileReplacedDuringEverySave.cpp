// A file of the program that another program replaces between the read and the replace of
// every save (a sync tool rewriting it without pause): each store that loads and saves its
// file whole gives its change up after platform::kChangeTries tries and reports it as a
// refused save of that file, leaving the file as the other program left it; it never tries
// for ever.
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

#include "core/mINI.h"
#include "core/platform/LockedFile.h"
#include "core/platform/MsgBox.h"
#include "feeds/FeedDataStore.h"
#include "feeds/mFeedsDB.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/TestSupport.h"

using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// The warnings logged while it lives.
class Warnings {
public:
    Warnings() {
        Active() = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtWarningMsg) return;
            const std::lock_guard lock(Mutex());
            if (Active() != nullptr) Active()->lines_ << text;
        });
    }
    ~Warnings() {
        qInstallMessageHandler(previous_);
        const std::lock_guard lock(Mutex());
        Active() = nullptr;
    }
    QStringList Lines() const {
        const std::lock_guard lock(Mutex());
        return lines_;
    }

private:
    static Warnings*& Active() {
        static Warnings* active = nullptr;
        return active;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(FileReplacedDuringEverySave, TheChangeIsGivenUpAfterItsTriesAsARefusedSave) {
    const QString feed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    struct Case {
        const char* what;
        QString file;           // in the program folder
        QByteArray content;     // before the save
        QByteArray outsideTag;  // what the other program adds each time, a comment of the file's kind
        // Saves a change; gives how it was refused (empty when it was not).
        std::function<QString(const QString& path)> save;
    };
    const Case cases[] = {
        {"the settings file", "AppCfg.cfg", "[s]\r\nk=old\r\n", ";outside\r\n",
         [](const QString& path) {
             const QString before = mINI::INIFileName();
             mINI::SetINIFile(path, 5000);
             mINI::WriteINI(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("new"));
             const QString refusal = mINI::LastWriteError();
             mINI::SetINIFile(before, 5000);
             return refusal;
         }},
        {"the Feeds Database", "feeds.fdb", "<categories><category name=\"News\"/></categories>\r\n",
         "<!-- outside -->\r\n",
         [](const QString&) {
             MsgBoxRecorder boxes;
             if (mFeedsDB::AddCategory(QStringLiteral("Sports"))) return QString();
             return boxes.Count() == 1 ? boxes.Last().title + ": " + boxes.Last().prompt
                                       : QStringLiteral("%1 boxes").arg(boxes.Count());
         }},
        {"a Feed Data file", "Data/" + feed + ".fdb", "<data><items></items><latest></latest></data>\r\n",
         "<!-- outside -->\r\n",
         [feed](const QString&) {
             Warnings warnings;
             FeedDataStore store(feed);
             if (store.SaveNewItem(feed_tests::Item("New", "https://x/new", "3", "Dec", "2026", "10:00:00")))
                 return QString();
             return warnings.Lines().join(" | ");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder folder;
        const QString path = folder.File("program/" + c.file);
        folder.Write("program/" + c.file, c.content);
        // Each time, before the save puts its file in place, the other program renames its
        // own copy over the file: what the file holds, with its comment added. (At most a few
        // times more than the tries, so that a save that never gives up ends all the same.)
        int outside = 0;
        QByteArray left;
        const auto previous = platform::LockedFile::SetBeforeReplace([&](const QString& replaced) {
            if (QFileInfo(replaced).fileName() != QFileInfo(path).fileName()) return;
            if (outside == 3 * platform::kChangeTries) return;
            ++outside;
            left = ReadAll(path) + c.outsideTag;
            const QString beside = path + ".outside";
            QFile other(beside);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write(left);
            other.close();
            ASSERT_TRUE(QFile::rename(beside, path) || (QFile::remove(path) && QFile::rename(beside, path)));
        });
        const QString refusal = c.save(path);
        platform::LockedFile::SetBeforeReplace(previous);
        EXPECT_EQ(outside, platform::kChangeTries);
        EXPECT_TRUE(refusal.contains(
            QStringLiteral("was replaced by another program during each of %1 saves").arg(platform::kChangeTries)))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QFileInfo(path).fileName())) << refusal.toStdString();
        EXPECT_EQ(ReadAll(path), left);
        EXPECT_EQ(ReadAll(path), c.content + c.outsideTag.repeated(platform::kChangeTries));
    }
}
