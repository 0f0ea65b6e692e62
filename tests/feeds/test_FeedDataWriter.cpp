// Read marks saved by the writer thread: they reach the file whole, every change made on
// the window's thread writes those still pending in its own save, a failed save keeps
// them, and a file that is gone is not brought back.
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

#include "core/mUtil.h"
#include "core/platform/AtomicFile.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/mFeedsDB.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/feeds/HeldSaves.h"
#include "tests/support/RefuseWrites.h"
#include "tests/support/TestSupport.h"

using feed_tests::IdOf;
using feed_tests::Item;
using feed_tests::ReadFile;
using testing_support::TempProgramFolder;

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

FeedItemRecord Dated(const QString& title, const QString& link, const QString& day) {
    return Item(title, link, day, QStringLiteral("Dec"), QStringLiteral("2026"), QStringLiteral("10:00:00"));
}

// The file's "status" of each item, in file order, as its bytes hold them.
QStringList Statuses(const QString& path) {
    QStringList statuses;
    const QByteArray bytes = ReadFile(path);
    for (qsizetype at = bytes.indexOf("status=\""); at >= 0; at = bytes.indexOf("status=\"", at + 1))
        statuses << QString::fromLatin1(bytes.mid(at + 8, 1));
    return statuses;
}

// A store of three unread items a, b, c.
FeedDataStore ThreeItems() {
    FeedDataStore store(kFeed);
    EXPECT_TRUE(store.SaveNewItems(
        {Dated("a", "https://x/a", "1"), Dated("b", "https://x/b", "2"), Dated("c", "https://x/c", "3")}));
    return store;
}

}  // namespace

TEST(FeedDataWriter, MarksReachTheFileAndEveryReadShowsThemAtOnce) {
    TempProgramFolder folder;
    FeedDataStore store = ThreeItems();
    FeedDataWriter& writer = FeedDataWriter::Instance();
    {
        // Kept off the file for a moment, as while it saves another: the marks wait.
        const FeedDataWriter::Hold hold(store.Path());
        store.QueueReadMark("https://x/a");
        store.QueueReadMark("https://x/c");
        EXPECT_EQ(writer.Pending(store.Path()), QStringList({"https://x/a", "https://x/c"}));
        EXPECT_EQ(Statuses(store.Path()), QStringList({"0", "0", "0"}));
        const FeedDataContents read = store.Read();
        ASSERT_EQ(read.Items.size(), 3);
        EXPECT_TRUE(read.Items[0].Read);
        EXPECT_EQ(read.Items[0].Status, "1");
        EXPECT_FALSE(read.Items[1].Read);
        EXPECT_TRUE(read.Items[2].Read);
        // A flush leaves the marks of a held file to its holder.
        EXPECT_FALSE(writer.Flush(store.Path()));
    }
    EXPECT_TRUE(writer.Flush(store.Path()));
    EXPECT_TRUE(writer.Pending(store.Path()).isEmpty());
    EXPECT_EQ(Statuses(store.Path()), QStringList({"1", "0", "1"}));
    // Saved whole, in the program's format, and nothing left beside it.
    EXPECT_TRUE(ReadFile(store.Path())
                    .startsWith("<data><items><item id=\"" + IdOf("https://x/a").toLatin1() +
                                "\" status=\"1\"><title>a</title>"));
    EXPECT_EQ(QDir(QFileInfo(store.Path()).absolutePath()).entryList(QDir::Files), QStringList{kFeed + ".fdb"});
}

// Each change of the file on the window's thread, made while a mark waits: the change and
// the mark are both in the file afterwards, from one save.
TEST(FeedDataWriter, EveryChangeOfTheFileWritesThePendingMarksInItsSave) {
    TempProgramFolder folder;
    const struct {
        const char* name;
        std::function<void(FeedDataStore&)> change;
        QStringList titles;
        QStringList statuses;
    } cases[] = {
        {"a check's new items",
         [](FeedDataStore& s) {
             QString latest;
             EXPECT_TRUE(s.AddNewItems({Dated("d", "https://x/d", "4")}, latest).Stored);
         },
         {"a", "b", "c", "d"},
         {"0", "1", "0", "0"}},
        {"items appended",
         [](FeedDataStore& s) { EXPECT_TRUE(s.SaveNewItem(Dated("d", "https://x/d", "4"))); },
         {"a", "b", "c", "d"},
         {"0", "1", "0", "0"}},
        {"the newest key",
         [](FeedDataStore& s) { EXPECT_TRUE(s.SaveLatestKey("20261231000000")); },
         {"a", "b", "c"},
         {"0", "1", "0"}},
        {"another item deleted",
         [](FeedDataStore& s) { EXPECT_TRUE(s.DeleteItem("https://x/a").Found); },
         {"b", "c"},
         {"1", "0"}},
        {"the marked item deleted",
         [](FeedDataStore& s) { EXPECT_TRUE(s.DeleteItem("https://x/b").Found); },
         {"a", "c"},
         {"0", "0"}},
    };
    for (const auto& c : cases) {
        QFile::remove(FeedDataStore::PathFor(kFeed));
        FeedDataStore store = ThreeItems();
        {
            // The writer has not come to the mark yet.
            const FeedDataWriter::Hold hold(store.Path());
            store.QueueReadMark("https://x/b");
            c.change(store);
            EXPECT_TRUE(FeedDataWriter::Instance().Pending(store.Path()).isEmpty()) << c.name;
            QStringList titles;
            for (const StoredItem& item : store.Read().Items) titles << item.Title;
            EXPECT_EQ(titles, c.titles) << c.name;
            EXPECT_EQ(Statuses(store.Path()), c.statuses) << c.name;
        }
        EXPECT_TRUE(FeedDataWriter::Instance().Flush(store.Path())) << c.name;
        EXPECT_EQ(Statuses(store.Path()), c.statuses) << c.name;
    }
}

TEST(FeedDataWriter, AFailedSaveKeepsItsMarksUntilTheFileTakesThem) {
    TempProgramFolder folder;
    FeedDataStore store = ThreeItems();
    const QByteArray before = ReadFile(store.Path());
    FeedDataWriter& writer = FeedDataWriter::Instance();
    {
        const testing_support::RefuseWrites full;  // a full disk
        store.QueueReadMark("https://x/b");
        EXPECT_FALSE(writer.Flush(store.Path()));
        EXPECT_EQ(writer.Pending(store.Path()), QStringList{"https://x/b"});
        // Tried again, refused again; the file is as it was, and reads show the mark.
        EXPECT_FALSE(writer.Flush(store.Path()));
        EXPECT_EQ(ReadFile(store.Path()), before);
        EXPECT_TRUE(store.Read().Items[1].Read);
    }
    EXPECT_TRUE(writer.Flush(store.Path()));
    EXPECT_TRUE(writer.Pending(store.Path()).isEmpty());
    EXPECT_EQ(Statuses(store.Path()), QStringList({"0", "1", "0"}));

    // A change of the window's thread that the disk refuses gives the marks back.
    {
        const FeedDataWriter::Hold hold(store.Path());
        store.QueueReadMark("https://x/c");
        const testing_support::RefuseWrites full;
        EXPECT_FALSE(store.SaveLatestKey("20261231000000"));
        EXPECT_EQ(writer.Pending(store.Path()), QStringList{"https://x/c"});
    }
    EXPECT_TRUE(writer.FlushAll());
    EXPECT_EQ(Statuses(store.Path()), QStringList({"0", "1", "1"}));
}

TEST(FeedDataWriter, AFileThatIsGoneOrLacksTheItemIsLeftAlone) {
    TempProgramFolder folder;
    FeedDataStore store = ThreeItems();
    FeedDataWriter& writer = FeedDataWriter::Instance();
    const QByteArray before = ReadFile(store.Path());

    // An item the file does not hold (deleted meanwhile): nothing to save.
    store.QueueReadMark("https://x/gone");
    EXPECT_TRUE(writer.Flush(store.Path()));
    EXPECT_TRUE(writer.Pending(store.Path()).isEmpty());
    EXPECT_EQ(ReadFile(store.Path()), before);

    // The feed deleted with a mark pending: the mark goes with the file, which stays gone.
    {
        const FeedDataWriter::Hold hold(store.Path());
        store.QueueReadMark("https://x/a");
        mFeedsDB::DeleteFeedData(kFeed);
        EXPECT_TRUE(writer.Pending(store.Path()).isEmpty());
    }
    EXPECT_TRUE(writer.Flush(store.Path()));
    EXPECT_FALSE(QFileInfo::exists(store.Path()));
    EXPECT_TRUE(writer.Pending(store.Path()).isEmpty());

    // A mark of a file that is gone.
    store.QueueReadMark("https://x/a");
    EXPECT_TRUE(writer.FlushAll());
    EXPECT_FALSE(QFileInfo::exists(store.Path()));
}

// The save of a large store runs on a thread of its own while the window pauses; a change
// of the file made in one of those pauses waits until that save has ended, and both
// changes reach the file.
TEST(FeedDataWriter, AChangeInAPauseOfASaveAwayWaitsForIt) {
    TempProgramFolder folder;
    FeedDataStore store = ThreeItems();
    const QString path = store.Path();
    // The store's save: the file with a fourth item.
    QByteArray withFourth = ReadFile(path);
    withFourth.replace("</items>", "<item id=\"" + IdOf("https://x/d").toLatin1() +
                                       "\" status=\"0\"><title>d</title><link>https://x/d</link>"
                                       "<date>2026-Dec-4T10:00:00</date><desc/><media/></item></items>");
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    int pauses = 0;
    bool changedInPause = false;
    {
        FeedDataWriter::Hold hold(path);
        hold.SaveAway(
            [&] {
                released.wait();
                // On once the change made in the pause waits for this save; a change that
                // did not wait would be overwritten (the bound is a hang guard).
                FeedDataWriter::Instance().AwaitWaiting(std::chrono::milliseconds(testing_support::kHangGuardMs));
                EXPECT_TRUE(platform::WriteFileAtomically(path, withFourth));
            },
            [&] {
                if (++pauses == 1) {
                    go.set_value();
                    changedInPause = store.SaveLatestKey("20261231000000");
                }
                return true;
            },
            true);
    }
    EXPECT_GE(pauses, 1);
    EXPECT_TRUE(changedInPause);
    const FeedDataContents contents = store.Read();
    ASSERT_EQ(contents.Items.size(), 4);
    EXPECT_EQ(contents.Items[3].Title, "d");
    EXPECT_EQ(contents.LatestKey, "20261231000000");
}

// A check's new items handed to the writer (as the scheduled check hands them): whatever
// comes to the file before that save has ended waits for it, and a mark clicked meanwhile
// goes into the same save.
TEST(FeedDataWriter, WhatComesAfterASaveHandedOverFindsItSaved) {
    TempProgramFolder folder;
    const QString path = FeedDataStore::PathFor(kFeed);
    const struct {
        const char* name;
        std::function<void(FeedDataStore&)> after;
        QStringList statuses;  // of the file in the end; none when it is gone
    } cases[] = {
        {"a read", [](FeedDataStore& s) { EXPECT_EQ(s.Read().Items.size(), 4); }, {"0", "0", "0", "0"}},
        {"the newest key saved",
         [](FeedDataStore& s) { EXPECT_TRUE(s.SaveLatestKey("20270101000000")); },
         {"0", "0", "0", "0"}},
        {"the file deleted with its feed", [](FeedDataStore&) { mFeedsDB::DeleteFeedData(kFeed); }, {}},
        {"a read mark",
         [](FeedDataStore& s) {
             s.QueueReadMark("https://x/d");
             EXPECT_TRUE(FeedDataWriter::Instance().Flush(s.Path()));
         },
         {"0", "0", "0", "1"}},
        {"the program's end",
         [](FeedDataStore&) { EXPECT_TRUE(FeedDataWriter::Instance().FlushAll()); },
         {"0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        FeedDataStore store = ThreeItems();
        const feed_tests::HeldSaves held;
        QString latest;
        const NewItemsOutcome outcome = store.AddNewItems({Dated("d", "https://x/d", "4")}, latest, {}, [](bool) {});
        ASSERT_TRUE(outcome.SavedBehind.valid());
        EXPECT_EQ(outcome.FileItems, 4);
        EXPECT_EQ(Statuses(path).size(), 3);  // held: not saved yet

        c.after(store);

        EXPECT_EQ(held.Held(), QStringList{path});
        EXPECT_FALSE(held.Expired());
        EXPECT_TRUE(outcome.SavedBehind.get());
        EXPECT_EQ(Statuses(path), c.statuses);
        if (!c.statuses.isEmpty()) {
            EXPECT_TRUE(ReadFile(path).contains("<latest>"));
        }
    }
}

// Inside another change of the file (a deletion in a pause of a check's store), a save is
// made at once, as that change must find it.
TEST(FeedDataWriter, ASaveHandedOverInsideAnotherChangeIsMadeAtOnce) {
    TempProgramFolder folder;
    FeedDataStore store = ThreeItems();
    const feed_tests::HeldSaves held;
    {
        const FeedDataWriter::Hold outer(store.Path());
        store.QueueReadMark("https://x/a");
        QString latest;
        const NewItemsOutcome outcome = store.AddNewItems({Dated("d", "https://x/d", "4")}, latest, {}, [](bool) {});
        ASSERT_TRUE(outcome.SavedBehind.valid());
        EXPECT_EQ(outcome.SavedBehind.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_TRUE(outcome.SavedBehind.get());
        EXPECT_EQ(Statuses(store.Path()), QStringList({"1", "0", "0", "0"}));
    }
    EXPECT_TRUE(held.Held().isEmpty());
}
