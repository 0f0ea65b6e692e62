// The feed window's engine on its Feed Data file: listing the stored items and the item
// actions.
#include <gtest/gtest.h>

#include "feeds/FeedDataWriter.h"
#include "feeds/FeedViewEngine.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/TestSupport.h"

using feed_tests::IdOf;
using feed_tests::Item;
using feed_tests::ReadFile;
using feed_tests::RecordingCaption;
using feed_tests::RecordingReporter;
using feed_tests::WriteFile;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// The engine works on a file only when its FeedID has the form of a GUID text, as the end of the
// last test shows, so this value has to keep that shape. The tests can share it because each one
// makes its own TempProgramFolder first.
const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

// Members are built in the order they are declared, so the list, caption and reporter exist before
// the engine that is given references to them, and they outlive it. Keep the engine last. Tests
// declare the folder before the window for the same reason: it has to go after the engine.
struct Window {
    MemoryItemList list;
    RecordingCaption caption;
    RecordingReporter reporter;
    FeedViewEngine engine{list, caption, reporter};
    Window() {
        engine.SetFeedID(kFeed);
        engine.SetFeedCaption("Feed");
    }
    // Asking the engine for its store makes a test write and read the very file the engine uses
    // for the current FeedID.
    FeedDataStore Store() const { return engine.Store(); }
};

}  // namespace

TEST(LoadItemsFromFile, NoFileGivesAnEmptyListQuietly) {
    TempProgramFolder folder;
    Window w;
    // A row from an earlier listing has to go even when there is no file to replace it with.
    w.list.AddRow(ItemRow{"left over", "", "", "", false, kIconRead});
    // With no file there is no key to read, so the one set here must survive the load.
    w.engine.SetLatestKey("20261201000000");
    w.engine.LoadItemsFromFile();
    EXPECT_EQ(w.list.RowCount(), 0);
    EXPECT_EQ(w.engine.LatestKey(), "20261201000000");
    EXPECT_FALSE(w.engine.StillExecuting());
    EXPECT_TRUE(w.reporter.dataFailures.isEmpty());
}

TEST(LoadItemsFromFile, RowsFromTheFile) {
    TempProgramFolder folder;
    Window w;
    // The four items pair a status with a date: "0" and "00" are zero and give bold, unread rows,
    // while "1" and "7" count as read. "--T" is what a date with all its parts empty looks like,
    // and "Tnoon" spoils an otherwise good date.
    WriteFile(
        w.Store().Path(),
        "<data><items>"
        "<item id=\"1\" status=\"0\"><title>Unread</title><link>https://x/1</link><date>2026-Dec-15T11:47:06</date><desc/><media/></item>"
        "<item id=\"2\" status=\"1\"><title>Read</title><link>https://x/2</link><date>2026-Dec-5T08:00:00</date><desc/><media/></item>"
        "<item id=\"3\" status=\"7\"><title>No date</title><link>https://x/3</link><date>--T</date><desc/><media/></item>"
        "<item id=\"4\" status=\"00\"><title>Bad time</title><link>https://x/4</link><date>2026-Dec-15Tnoon</date><desc/><media/></item>"
        "</items><latest>20261215114706</latest></data>");
    // The list keeps the sort it had.
    w.list.SetSortKey(kColumnDateSort);
    // Descending order puts "20261215114706" before "20261205080000", and both before the empty
    // keys of the undated rows. The row numbers below depend on this.
    w.list.SetSortOrder(Qt::DescendingOrder);
    w.engine.LoadItemsFromFile();
    EXPECT_EQ(w.engine.LatestKey(), "20261215114706");
    EXPECT_FALSE(w.engine.StillExecuting());
    EXPECT_EQ(w.list.VisibleRow(), 0);
    EXPECT_TRUE(w.list.Sorted());
    EXPECT_EQ(w.list.SortCount(), 1);  // filled unsorted, sorted once
    ASSERT_EQ(w.list.RowCount(), 4);
    EXPECT_EQ(w.list.Row(0),
              (ItemRow{"Unread", "15 Dec 2026 ; 11:47:06 AM", "20261215114706", "https://x/1", true, kIconUnread}));
    // The sort key pads what the shown date leaves short: 2026-Dec-5T08:00:00 becomes
    // 20261205080000. Keys are compared as text, so an unpadded day would give 2026125..., which
    // would sort above 20261215...
    EXPECT_EQ(w.list.Row(1),
              (ItemRow{"Read", "5 Dec 2026 ; 8:00:00 AM", "20261205080000", "https://x/2", false, kIconRead}));
    // Rows without a readable date sink below the dated ones.
    EXPECT_EQ(w.list.Row(2).DateSort, "");
    EXPECT_EQ(w.list.Row(3).DateSort, "");
    for (int i : {2, 3}) EXPECT_EQ(w.list.Row(i).PublishedOn, "");
    // Both undated rows have the same empty key, so their order between themselves is not fixed.
    // They are looked up by title instead of by row number.
    const ItemRow noDate = w.list.Row(2).Title == "No date" ? w.list.Row(2) : w.list.Row(3);
    EXPECT_FALSE(noDate.Bold);
    const ItemRow badTime = w.list.Row(2).Title == "Bad time" ? w.list.Row(2) : w.list.Row(3);
    EXPECT_TRUE(badTime.Bold);
}

TEST(LoadItemsFromFile, HandEditedFileLoads) {
    TempProgramFolder folder;
    Window w;
    WriteFile(w.Store().Path(), testing_support::Fixture("feeds/feeddata_handedited.fdb"));
    // The expected rows follow from this order, not from the order in the file: the empty title
    // comes first, then the others alphabetically.
    w.list.SetSorted(true);  // by title, ascending
    w.engine.LoadItemsFromFile();
    ASSERT_EQ(w.list.RowCount(), 5);
    EXPECT_EQ(w.list.Row(0).Title, "");
    EXPECT_EQ(w.list.Row(1).Title, "Children in another order");
    EXPECT_EQ(w.list.Row(1).Tag, "https://hand.example.org/reordered");
    EXPECT_EQ(w.list.Row(1).DateSort, "20261215114706");
    EXPECT_FALSE(w.list.Row(1).Bold);
    EXPECT_EQ(w.list.Row(2).Title, "Status is not a number");
    // A status that cannot be read as a number counts as unread, so a damaged mark does not hide
    // an item the user has yet to see.
    EXPECT_TRUE(w.list.Row(2).Bold);
    EXPECT_EQ(w.list.Row(3).Title, "Unknown child names by position");
    EXPECT_EQ(w.list.Row(3).DateSort, "20261205080000");
    EXPECT_EQ(w.list.Row(4).Title, "Zeros are unread");
    EXPECT_TRUE(w.reporter.dataFailures.isEmpty());
}

TEST(LoadItemsFromFile, AYearTooLongToBeAYearIsNoDate) {
    TempProgramFolder folder;
    Window w;
    WriteFile(w.Store().Path(), testing_support::Fixture("feeds/feeddata_damaged_year.fdb"));
    w.list.SetSortKey(kColumnDateSort);
    w.list.SetSortOrder(Qt::DescendingOrder);
    w.engine.LoadItemsFromFile();
    ASSERT_EQ(w.list.RowCount(), 2);
    EXPECT_EQ(w.list.Row(0).Title, "A sound date");
    EXPECT_EQ(w.list.Row(0).DateSort, "20261205080000");
    EXPECT_EQ(w.list.Row(1).Title, "A year of ten digits");
    EXPECT_EQ(w.list.Row(1).DateSort, "");
    // Only the date is lost: the item is still listed, and still as unread.
    EXPECT_TRUE(w.list.Row(1).Bold);
    EXPECT_EQ(w.engine.LatestKey(), "20261205080000");
    EXPECT_TRUE(w.reporter.dataFailures.isEmpty());
}

TEST(LoadItemsFromFile, BrokenFilesShowTheirBoxes) {
    TempProgramFolder folder;
    MemoryItemList list;
    RecordingCaption caption;
    // Without a reporter argument the engine reports through message boxes, which MsgBoxRecorder
    // collects here.
    FeedViewEngine engine(list, caption);  // message boxes
    engine.SetFeedID(kFeed);
    MsgBoxRecorder boxes;

    WriteFile(engine.Store().Path(), "<data><items><item>");
    engine.LoadItemsFromFile();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Failed to load the Feed Data file details.");
    EXPECT_EQ(boxes.Last().title, "Invalid File format!");
    EXPECT_EQ(boxes.Last().style, platform::vbExclamation);
    EXPECT_FALSE(engine.StillExecuting());

    // This file is well-formed XML but has no items element, so it gets past the first check and
    // fails at the second. The latest key is taken over all the same, as the check on LatestKey
    // shows. The boxes are not cleared in between, hence the count of two.
    WriteFile(engine.Store().Path(), "<data><latest>20261215114706</latest></data>");
    engine.LoadItemsFromFile();
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Last().prompt, "Application failed to access Records in Feed Data file!");
    EXPECT_EQ(boxes.Last().title, "Invalid File format!");
    EXPECT_EQ(engine.LatestKey(), "20261215114706");
    EXPECT_EQ(list.RowCount(), 0);
}

TEST(ItemAction, GetInfoMarksReadAndDeleteRemoves) {
    TempProgramFolder folder;
    Window w;
    FeedItemRecord one = Item("One", "https://x/1", "15", "Dec", "2026", "11:47:06");
    one.Media = "https://x/1.mp3";
    FeedItemRecord two = Item("Two", "https://x/2", "", "", "", "");
    ASSERT_TRUE(w.Store().SaveNewItems({one, two}));
    ASSERT_TRUE(w.Store().SaveLatestKey("20261215114706"));

    EXPECT_TRUE(w.engine.ItemAction("https://x/1", "getinfo", true));
    // Nothing has listed the file in this window, so the key can only have come in through the
    // item action.
    EXPECT_EQ(w.engine.LatestKey(), "20261215114706");
    const FeedItemRecord& current = w.engine.CurrentItem();
    EXPECT_EQ(current.Id, IdOf("https://x/1"));
    EXPECT_EQ(current.Title, "One");
    EXPECT_EQ(current.Media, "https://x/1.mp3");
    EXPECT_EQ(current.Day, "15");
    // No Flush comes before this read, although a click leaves its mark to the writer thread. The
    // store's Read therefore has to show the mark whether or not it has been written yet.
    EXPECT_TRUE(w.Store().Read().Items[0].Read);

    // The next item's details never carry a field of the one before.
    EXPECT_TRUE(w.engine.ItemAction("https://x/2", "getinfo", false));
    EXPECT_EQ(w.engine.CurrentItem().Title, "Two");
    EXPECT_EQ(w.engine.CurrentItem().Media, "");
    EXPECT_EQ(w.engine.CurrentItem().Day, "");
    EXPECT_FALSE(w.Store().Read().Items[1].Read);

    // An unknown link and an unknown action both just return false. Neither counts as a failure of
    // the data file, so the reporter stays empty to the end of the test.
    EXPECT_FALSE(w.engine.ItemAction("https://x/none", "getinfo", true));
    EXPECT_FALSE(w.engine.ItemAction("https://x/1", "show", true));
    EXPECT_TRUE(w.engine.ItemAction("https://x/1", "del", true));
    EXPECT_EQ(w.Store().Read().Items.size(), 1);
    // The first delete took the item out of the file, so the same link is no longer found.
    EXPECT_FALSE(w.engine.ItemAction("https://x/1", "del", true));
    EXPECT_TRUE(w.reporter.dataFailures.isEmpty());
}

// A click finds its item in the file kept in memory and leaves the read mark to the
// writer thread; what another program changed in the file is seen at the next click.
TEST(ItemAction, AClickUsesTheKeptFileAndSeesWhatOthersChangedInIt) {
    TempProgramFolder folder;
    Window w;
    ASSERT_TRUE(w.Store().SaveNewItems({Item("One", "https://x/1", "1", "Dec", "2026", "08:00:00"),
                                        Item("Two", "https://x/2", "2", "Dec", "2026", "08:00:00")}));
    w.engine.LoadItemsFromFile();
    const QString path = w.Store().Path();
    const QByteArray stored = ReadFile(path);
    const auto item = [](const QString& title, const QString& link) {
        return "<item id=\"" + IdOf(link).toLatin1() + "\" status=\"0\"><title>" + title.toUtf8() + "</title><link>" +
               link.toUtf8() + "</link><date>2026-Dec-3T08:00:00</date><desc/><media/></item>";
    };
    {
        // The writer has not come to the mark yet: the click did not write the file.
        const FeedDataWriter::Hold busy(path);
        // While the Hold lives, the writer leaves this path alone. That makes the state between
        // click and write last long enough to check: the file is byte for byte as stored, and the
        // link waits in Pending.
        ASSERT_TRUE(w.engine.ItemAction("https://x/1", "getinfo", true));
        EXPECT_EQ(w.engine.CurrentItem().Title, "One");
        EXPECT_EQ(ReadFile(path), stored);
        EXPECT_EQ(FeedDataWriter::Instance().Pending(path), QStringList{"https://x/1"});

        // Another program adds an item, renames one and drops another.
        WriteFile(path, "<data><items>" + item("One, renamed", "https://x/1") + item("Three", "https://x/3") +
                            "</items></data>");
        // This link was not in the file when the window listed it, so finding it proves that the
        // changed file was read again. Passing false leaves no mark, which is why its row stays
        // bold below.
        ASSERT_TRUE(w.engine.ItemAction("https://x/3", "getinfo", false));
        EXPECT_EQ(w.engine.CurrentItem().Title, "Three");
        ASSERT_TRUE(w.engine.ItemAction("https://x/1", "getinfo", false));
        EXPECT_EQ(w.engine.CurrentItem().Title, "One, renamed");
        EXPECT_FALSE(w.engine.ItemAction("https://x/2", "getinfo", true));
        // The listing shows the pending mark.
        w.engine.LoadItemsFromFile();
        ASSERT_EQ(w.list.RowCount(), 2);
        // The file on disk says status 0 for this item, since the other program wrote it so. Only
        // the mark still pending for its link makes the row read.
        EXPECT_FALSE(w.list.Row(0).Bold);
        EXPECT_TRUE(w.list.Row(1).Bold);
    }
    // Saved, the mark is read from the file, also by a listing.
    ASSERT_TRUE(FeedDataWriter::Instance().Flush(path));
    w.engine.LoadItemsFromFile();
    ASSERT_EQ(w.list.RowCount(), 2);
    EXPECT_FALSE(w.list.Row(0).Bold);
    EXPECT_TRUE(w.list.Row(1).Bold);
    // The window goes: its mark is in the file as another program left it.
    w.engine.Cancel();
    // Comparing whole contents shows that the mark went into the other program's version: one
    // status changes from 0 to 1, the new title and the added item stay, and the dropped item does
    // not come back from the kept copy.
    EXPECT_EQ(ReadFile(path), "<data><items>" +
                                  item("One, renamed", "https://x/1").replace("status=\"0\"", "status=\"1\"") +
                                  item("Three", "https://x/3") + "</items></data>");
    EXPECT_TRUE(w.reporter.dataFailures.isEmpty());
}

TEST(ItemAction, FailuresShowTheirBoxes) {
    TempProgramFolder folder;
    MemoryItemList list;
    RecordingCaption caption;
    FeedViewEngine engine(list, caption);
    engine.SetFeedID(kFeed);
    MsgBoxRecorder boxes;
    struct Case {
        QByteArray file;  // empty: no file
        const char* prompt;
        const char* title;
    };
    // The order matters, because a file written for one case stays in the folder for the next. The
    // case without a file has to come first.
    const Case cases[] = {
        {{},
         "Application failed to access Feed Data file. Item details cannot be fetched.",
         "Feed Data file is missing!"},
        {"<data><items>", "Failed to load the Feed Data file details.", "Invalid File format!"},
        {"<data/>", "Application failed to access Records in Feed Data file!", "Invalid File format!"},
    };
    for (const Case& c : cases) {
        if (!c.file.isEmpty()) WriteFile(engine.Store().Path(), c.file);
        boxes.Clear();
        EXPECT_FALSE(engine.ItemAction("https://x/1", "getinfo", true));
        EXPECT_FALSE(engine.ItemAction("https://x/1", "del", true));
        // Each of the two actions shows one box, and both show the same one, since the file fails
        // before the action makes a difference.
        ASSERT_EQ(boxes.Count(), 2);
        for (const auto& box : boxes.Boxes()) {
            EXPECT_EQ(box.prompt, c.prompt);
            EXPECT_EQ(box.title, c.title);
            EXPECT_EQ(box.style, platform::vbExclamation);
        }
    }
    // A FeedID that is not a GUID text has no file.
    engine.SetFeedID("../elsewhere");
    boxes.Clear();
    EXPECT_FALSE(engine.ItemAction("https://x/1", "getinfo", false));
    // A file for the earlier FeedID is still in the folder, yet the answer is the missing-file
    // box: the engine does not fall back to the feed it had before.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Feed Data file is missing!");
}
