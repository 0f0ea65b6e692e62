// Every save of a Feed Data file writes onto the file as it is: a file that another program
// renamed over it (a sync tool, a second copy of this program) after the save loaded it,
// or after the scheduled check loaded the document it hands to the writer, is loaded again
// and the change applied to it, so the other program's change and this one both stay.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#include "core/platform/LockedFile.h"
#include "feeds/FeedDataCache.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/SliceClock.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/TestSupport.h"

using feed_tests::IdOf;
using feed_tests::Item;
using feed_tests::ReadFile;
using feed_tests::WriteFile;
using testing_support::TempProgramFolder;

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kLatest = QStringLiteral("20261203100000");

FeedItemRecord Dated(const QString& title, const QString& day) {
    return Item(title, "https://x/" + title, day, QStringLiteral("Dec"), QStringLiteral("2026"),
                QStringLiteral("10:00:00"));
}

QByteArray ItemXml(const QString& title, const QString& day, const char* status) {
    const QString link = "https://x/" + title;
    return "<item id=\"" + IdOf(link).toLatin1() + "\" status=\"" + status + "\"><title>" + title.toLatin1() +
           "</title><link>" + link.toLatin1() + "</link><date>2026-Dec-" + day.toLatin1() +
           "T10:00:00</date><desc/><media/></item>";
}

// The file as another program leaves it: what it holds now with one change of its own,
// written beside it and renamed over it in one step.
void RenameOver(const QString& path, const std::function<void(QByteArray&)>& change) {
    QByteArray bytes = ReadFile(path);
    change(bytes);
    const QString beside = QFileInfo(path).absolutePath() + "/outside.tmp";
    WriteFile(beside, bytes);
    ASSERT_EQ(std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()), 0);
}

// The other program's change: an item of its own, and item c read.
void OutsideChange(QByteArray& bytes) {
    bytes.replace("</items>", ItemXml("o", "2", "0") + "</items>");
    const QByteArray c = "<item id=\"" + IdOf("https://x/c").toLatin1() + "\" status=\"0\"";
    bytes.replace(c, "<item id=\"" + IdOf("https://x/c").toLatin1() + "\" status=\"1\"");
}

// Runs change once, at the first save that reaches the moment.
class Once {
public:
    explicit Once(std::function<void(const QString&)> change) : change_(std::move(change)) {}
    void operator()(const QString& path) {
        if (!done_.exchange(true)) change_(path);
    }
    bool Done() const { return done_; }

private:
    std::function<void(const QString&)> change_;
    std::atomic<bool> done_{false};
};

// Where the other program's rename lands.
enum class Moment {
    BehindTheCheck,  // after the check loaded the document it hands over, before the writer saves it
    BeforeReplace,   // after the save loaded the file and changed it, before it replaces the file
};

struct Titles {
    QStringList titles;
    QStringList read;
};

Titles TitlesOf(const FeedDataStore& store) {
    Titles out;
    for (const StoredItem& item : store.Read().Items) {
        out.titles << item.Title;
        if (item.Read) out.read << item.Title;
    }
    return out;
}

}  // namespace

TEST(FeedDataSaves, AFileRenamedOverASaveKeepsBothChanges) {
    TempProgramFolder folder;
    const QString path = FeedDataStore::PathFor(kFeed);
    // The scheduled check's store: its save handed to the writer, which the file takes.
    const auto handedToTheWriter = [](FeedDataStore& s) {
        QString latest;
        const NewItemsOutcome out = s.AddNewItems({Dated("d", "4")}, latest, {}, [](bool) {});
        ASSERT_TRUE(out.SavedBehind.valid());
        EXPECT_TRUE(out.SavedBehind.get());
        ASSERT_TRUE(out.TakenBehind);
        EXPECT_EQ(*out.TakenBehind, 1);
    };
    const struct {
        const char* name;
        Moment moment;
        std::function<void(FeedDataStore&)> save;
        QStringList titles;  // in file order
        QStringList read;
        QString latest;
    } cases[] = {
        {"the check's save handed to the writer",
         Moment::BehindTheCheck,
         handedToTheWriter,
         {"a", "b", "c", "o", "d"},
         {"c"},
         "20261204100000"},
        {"the check's save handed to the writer",
         Moment::BeforeReplace,
         handedToTheWriter,
         {"a", "b", "c", "o", "d"},
         {"c"},
         "20261204100000"},
        {"a read mark",
         Moment::BeforeReplace,
         [](FeedDataStore& s) {
             s.QueueReadMark("https://x/a");
             EXPECT_TRUE(FeedDataWriter::Instance().Flush(s.Path()));
         },
         {"a", "b", "c", "o"},
         {"a", "c"},
         kLatest},
        {"the window's own check",
         Moment::BeforeReplace,
         [](FeedDataStore& s) {
             QString latest;
             const NewItemsOutcome out = s.AddNewItems({Dated("d", "4")}, latest);
             EXPECT_TRUE(out.Stored);
             EXPECT_EQ(out.NewItems, QList<int>{0});
         },
         {"a", "b", "c", "o", "d"},
         {"c"},
         "20261204100000"},
        {"a check long enough to pause",
         Moment::BeforeReplace,
         [](FeedDataStore& s) {
             SliceClock::SetSliceMs(0);
             QString latest;
             const NewItemsOutcome out = s.AddNewItems({Dated("e", "5"), Dated("d", "4")}, latest, [] { return true; });
             SliceClock::SetSliceMs(-1);
             EXPECT_TRUE(out.Stored);
         },
         {"a", "b", "c", "o", "d", "e"},
         {"c"},
         "20261205100000"},
        {"a deletion",
         Moment::BeforeReplace,
         [](FeedDataStore& s) { EXPECT_TRUE(s.DeleteItem("https://x/b").Found); },
         {"a", "c", "o"},
         {"c"},
         kLatest},
        {"the newest key",
         Moment::BeforeReplace,
         [](FeedDataStore& s) { EXPECT_TRUE(s.SaveLatestKey("20270101000000")); },
         {"a", "b", "c", "o"},
         {"c"},
         "20270101000000"},
        {"an item appended",
         Moment::BeforeReplace,
         [](FeedDataStore& s) { EXPECT_TRUE(s.SaveNewItem(Dated("d", "4"))); },
         {"a", "b", "c", "o", "d"},
         {"c"},
         kLatest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (c.moment == Moment::BehindTheCheck ? ", behind the check" : ", before the replace"));
        WriteFile(path, "<data><items>" + ItemXml("a", "1", "0") + ItemXml("b", "2", "0") + ItemXml("c", "3", "0") +
                            "</items><latest>" + kLatest.toLatin1() + "</latest></data>");
        FeedDataStore store(kFeed);
        auto once = std::make_shared<Once>([](const QString& p) { RenameOver(p, OutsideChange); });
        const auto hook = [once](const QString& p) { (*once)(p); };
        FeedDataWriter::BeforeSave previousSave;
        platform::LockedFile::BeforeReplace previousReplace;
        if (c.moment == Moment::BehindTheCheck) {
            previousSave = FeedDataWriter::SetBeforeSave(hook);
        } else {
            previousReplace = platform::LockedFile::SetBeforeReplace(hook);
        }
        c.save(store);
        FeedDataWriter::SetBeforeSave(previousSave);
        platform::LockedFile::SetBeforeReplace(previousReplace);
        EXPECT_TRUE(once->Done());
        const Titles after = TitlesOf(store);
        EXPECT_EQ(after.titles, c.titles);
        EXPECT_EQ(after.read, c.read);
        EXPECT_EQ(store.LoadLatestKey(), c.latest);
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{kFeed + ".fdb"});
    }
}

// A check whose new items another copy of the program stored meanwhile (with its newest
// key): the file takes none of them again, and the count tells what the file took.
TEST(FeedDataSaves, ItemsStoredMeanwhileByAnotherCopyAreNotStoredTwice) {
    TempProgramFolder folder;
    const QString path = FeedDataStore::PathFor(kFeed);
    for (const Moment moment : {Moment::BehindTheCheck, Moment::BeforeReplace}) {
        SCOPED_TRACE(moment == Moment::BehindTheCheck ? "behind the check" : "before the replace");
        WriteFile(path, "<data><items>" + ItemXml("a", "1", "0") + "</items><latest>" + kLatest.toLatin1() +
                            "</latest></data>");
        FeedDataStore store(kFeed);
        // The other copy stored d (and raised the key), the item this check found new too.
        const auto other = [](const QString& p) {
            RenameOver(p, [](QByteArray& bytes) {
                bytes.replace("</items>", ItemXml("d", "4", "0") + "</items>");
                bytes.replace(kLatest.toLatin1(), "20261204100000");
            });
        };
        auto once = std::make_shared<Once>(other);
        const auto hook = [once](const QString& p) { (*once)(p); };
        const FeedDataWriter::BeforeSave previousSave =
            FeedDataWriter::SetBeforeSave(moment == Moment::BehindTheCheck ? hook : FeedDataWriter::BeforeSave());
        const platform::LockedFile::BeforeReplace previousReplace = platform::LockedFile::SetBeforeReplace(
            moment == Moment::BeforeReplace ? hook : platform::LockedFile::BeforeReplace());
        QString latest;
        const NewItemsOutcome out = store.AddNewItems({Dated("d", "4")}, latest, {}, [](bool) {});
        EXPECT_TRUE(out.SavedBehind.get());
        FeedDataWriter::SetBeforeSave(previousSave);
        platform::LockedFile::SetBeforeReplace(previousReplace);
        EXPECT_TRUE(once->Done());
        ASSERT_TRUE(out.TakenBehind);
        EXPECT_EQ(*out.TakenBehind, 0);
        EXPECT_EQ(TitlesOf(store).titles, QStringList({"a", "d"}));
        EXPECT_EQ(store.LoadLatestKey(), "20261204100000");
    }
}

// The open window's kept copy: a file renamed over a save of read marks is no save of the
// program's own, and the next click reads it again.
TEST(FeedDataSaves, TheKeptCopyFollowsAFileRenamedOverASaveOfReadMarks) {
    TempProgramFolder folder;
    const QString path = FeedDataStore::PathFor(kFeed);
    WriteFile(path, "<data><items>" + ItemXml("a", "1", "0") + ItemXml("b", "2", "0") + "</items></data>");
    FeedDataCache cache;
    cache.SetFeedID(kFeed);
    ASSERT_EQ(cache.Read().Items.size(), 2);
    ASSERT_TRUE(cache.Find("https://x/b").Found);
    auto once = std::make_shared<Once>([](const QString& p) {
        RenameOver(p, [](QByteArray& bytes) { bytes.replace("<title>b</title>", "<title>b, retitled</title>"); });
    });
    const platform::LockedFile::BeforeReplace previous =
        platform::LockedFile::SetBeforeReplace([once](const QString& p) { (*once)(p); });
    FeedDataStore store(kFeed);
    store.QueueReadMark("https://x/a");
    EXPECT_TRUE(FeedDataWriter::Instance().Flush(path));
    platform::LockedFile::SetBeforeReplace(previous);
    ASSERT_TRUE(once->Done());
    EXPECT_EQ(cache.Find("https://x/b").Info.Title, "b, retitled");
    EXPECT_TRUE(store.Read().Items[0].Read);
}
