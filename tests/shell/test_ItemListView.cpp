// The feed window's list as the engine fills it: the same operations give the same rows
// as the engine's in-memory list, the selection follows its item through a sort, and a
// check's new rows come on top in one block.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "feeds/CaptionSink.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedReporter.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/ItemList.h"
#include "feeds/clsMD5.h"
#include "shell/ItemListView.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

namespace {

// An empty date gives the placeholder text and the sort key "0", which is below any real date, so
// undated rows end up last when the newest come first. The tag is made from the title, and the
// icon follows the bold flag.
ItemRow MakeRow(const QString& title, const QString& date, bool bold = true) {
    ItemRow row;
    row.Title = title;
    row.PublishedOn = date.isEmpty() ? QStringLiteral("No Date Info Provided") : date;
    row.DateSort = date.isEmpty() ? QStringLiteral("0") : date;
    row.Tag = QStringLiteral("https://example.org/") + title;
    row.Bold = bold;
    row.Icon = bold ? kIconUnread : kIconRead;
    return row;
}

// Reads through the interface, so the view and the in-memory list are copied in the same way and
// can be compared row by row.
std::vector<ItemRow> RowsOf(const IItemList& list) {
    std::vector<ItemRow> rows;
    for (int i = 0; i < list.RowCount(); ++i) rows.push_back(list.Row(i));
    return rows;
}

QStringList TitlesOf(const IItemList& list) {
    QStringList titles;
    for (int i = 0; i < list.RowCount(); ++i) titles << list.Row(i).Title;
    return titles;
}

// Builds a stored item dated in December 2026. The id is the MD5 of the link, so two records with
// the same link share an id.
FeedItemRecord Item(const QString& title, const QString& link, const QString& day, const QString& time) {
    FeedItemRecord r;
    r.Title = title;
    r.Link = link;
    r.Id = clsMD5().GetMD5(link);
    r.Day = day;
    r.Month = QStringLiteral("Dec");
    r.Year = QStringLiteral("2026");
    r.Time = time;
    r.Description = QStringLiteral("about ") + title;
    return r;
}

// The engine needs a caption sink and a reporter. These two swallow the calls, since the tests
// look at the list alone.
class QuietCaption : public ICaptionSink {
    void SetCaption(const QString&) override {}
    void RefreshTabStrip() override {}
};

class QuietReporter : public IFeedReporter {
    void ReportParseFailure(FeedParserKind, ParseFailure) override {}
    void ReportFeedDataFailure(FeedDataFailure) override {}
};

}  // namespace

// Runs one script on both lists and compares the results. No order is written down here: the
// in-memory list is the reference, and a change in its rules changes what the view must do.
TEST(ItemListView, GivesTheRowsOfTheEnginesMemoryList) {
    // One script of what the engine does: refill, sort, insert new rows on top, update.
    const std::function<void(IItemList&)> script = [](IItemList& l) {
        l.Clear();
        l.SetSorted(false);
        l.AddRow(MakeRow("delta", "20261214080000", false));
        // A one-digit day makes this key 13 digits long instead of 14. As text 2026125... comes
        // after 20261214..., as a number before it, so the lists agree only if they compare keys
        // in the same way.
        l.AddRow(MakeRow("alpha", "2026125080000"));
        l.AddRow(MakeRow("Charlie", ""));
        l.AddRow(MakeRow("bravo", "20261214080000"));
        // Switched on and at once off again: the order that remains, and the inserts at row 0 that
        // follow, must match in both lists.
        l.SetSorted(true);
        l.SetSorted(false);
        l.InsertRow(0, MakeRow("echo", "20261215114706"));
        l.InsertRow(0, MakeRow("foxtrot", "20261214080000"));
        l.SetSortKey(kColumnDateSort);
        l.SetSortOrder(Qt::DescendingOrder);
        l.SetSorted(true);
        // While sorted: inserts and additions take their place, equals keep their order.
        l.InsertRow(0, MakeRow("golf", "20261214080000"));
        l.AddRow(MakeRow("hotel", "20261214080000"));
        // The sort key "0" ties with the undated "Charlie", so in descending order this row
        // belongs at the bottom, whatever position is asked for.
        l.InsertRow(3, MakeRow("india", "0"));
        // Changes the look of a row but not its sort key, so the row has to keep its place.
        ItemRow read = l.Row(1);
        read.Bold = false;
        read.Icon = kIconRead;
        l.UpdateRow(1, read);
        ItemRow moved = l.Row(0);
        // The top row gets a key below every real date but above "0". The list is sorted, so the
        // update has to move the row down.
        moved.DateSort = QStringLiteral("1");
        l.UpdateRow(0, moved);
        l.RemoveRow(2);
        // Rows 99 and -1 do not exist. Both calls must leave the list as it is.
        l.UpdateRow(99, read);
        l.RemoveRow(-1);
        // Changing the key and then the order while sorted has to rearrange the rows without
        // another SetSorted().
        l.SetSortKey(kColumnTitle);
        l.SetSortOrder(Qt::AscendingOrder);
    };
    MemoryItemList memory;
    ItemListView view;
    script(memory);
    script(view);
    EXPECT_EQ(TitlesOf(view), TitlesOf(memory));
    EXPECT_EQ(RowsOf(view), RowsOf(memory));
    EXPECT_EQ(view.Sorted(), memory.Sorted());
    EXPECT_EQ(view.SortKey(), memory.SortKey());
    EXPECT_EQ(view.SortOrder(), memory.SortOrder());
    // One past the last row gives an empty row rather than an error.
    EXPECT_EQ(view.Row(view.RowCount()), ItemRow{});
}

TEST(ItemListView, TheSelectionFollowsItsItemThroughASort) {
    ItemListView view;
    view.SetSorted(false);
    for (const char* t : {"c", "a", "d", "b"}) view.AddRow(MakeRow(QString::fromLatin1(t), ""));
    // Traces one item: "d" is at 2 in the order c, a, d, b, at 3 once sorted by title, and at 0
    // when the order is reversed.
    view.SelectRow(2);  // "d"
    view.SetSortKey(kColumnTitle);
    view.SetSorted(true);
    EXPECT_EQ(TitlesOf(view), QStringList({"a", "b", "c", "d"}));
    ASSERT_EQ(view.SelectedRow(), 3);
    view.SetSortOrder(Qt::DescendingOrder);
    EXPECT_EQ(view.SelectedRow(), 0);
    EXPECT_EQ(view.Row(view.SelectedRow()).Title, "d");
    view.RemoveRow(0);
    // The selected row was just removed. Clearing after that must still leave -1, the value for no
    // selection.
    view.ClearSelection();
    EXPECT_EQ(view.SelectedRow(), -1);
}

TEST(ItemListView, InsertsABlockAsTheMemoryListDoesWithOneSignal) {
    const struct {
        // Position 99 is past the end of a list of three rows. In the sorted cases the sort
        // decides the places, so 0 and 2 must not matter.
        bool sorted;
        int position;
    } cases[] = {{false, 0}, {false, 1}, {false, 99}, {true, 0}, {true, 2}};
    for (const auto& c : cases) {
        const std::function<void(IItemList&)> fill = [&c](IItemList& l) {
            l.SetSortKey(kColumnDateSort);
            l.SetSortOrder(Qt::DescendingOrder);
            l.AddRow(MakeRow("old b", "20261214080000", false));
            l.AddRow(MakeRow("old a", "20261215080000"));
            l.AddRow(MakeRow("old undated", ""));
            l.SetSorted(c.sorted);
        };
        // "new b" has the date of "old b", and "new undated" the key of "old undated", so the
        // sorted cases also compare how ties between new and old rows are settled.
        const std::vector<ItemRow> block = {MakeRow("new a", "20261216080000"), MakeRow("new b", "20261214080000"),
                                            MakeRow("new undated", "")};
        MemoryItemList memory;
        ItemListView view;
        fill(memory);
        fill(view);
        view.SelectRow(1);
        // The title is remembered because the index changes: unsorted and inserted at 0, "old a"
        // moves from row 1 to row 4.
        const QString selected = view.Row(1).Title;
        // Attached after the filling, so that just the signals of the block insert are counted.
        QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
        memory.InsertRows(c.position, block);
        view.InsertRows(c.position, block);
        const QString name = QStringLiteral("sorted %1, at %2").arg(c.sorted).arg(c.position);
        EXPECT_EQ(RowsOf(view), RowsOf(memory)) << name.toStdString();
        // One signal for three rows, even when the sort then spreads them among the old ones.
        EXPECT_EQ(inserted.size(), 1) << name.toStdString();
        EXPECT_EQ(view.Row(view.SelectedRow()).Title, selected) << name.toStdString();
    }
}

TEST(ItemListView, ACheckListsItsNewItemsOnTopInOneBlockAndTheSelectionStays) {
    // Declared first and therefore destroyed last, after the engine and the view.
    testing_support::TempProgramFolder folder;
    const QString id = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    const QString latest = QStringLiteral("20261213100000");
    FeedItemRecord old = Item("Stored old", "https://example.org/old", "12", "08:00:00");
    FeedItemRecord mid = Item("Stored mid", "https://example.org/mid", "13", "10:00:00");
    ASSERT_TRUE(FeedDataStore(id).SaveNewItems({old, mid}, &latest));
    // Makes "Stored old" the one read item, so the later checks can tell it from the unread rows.
    ASSERT_TRUE(feed_tests::MarkRead(FeedDataStore(id), old.Link));  // read

    ItemListView view;
    QuietCaption caption;
    QuietReporter reporter;
    FeedViewEngine engine(view, caption, reporter);
    engine.SetFeedID(id);
    engine.LoadItemsFromFile();
    ASSERT_EQ(view.RowCount(), 2);
    // Selects "Stored old" by its title, so the test does not depend on the order in which the
    // stored items are loaded.
    view.SelectRow(view.Row(0).Title == "Stored old" ? 0 : 1);

    // The feed lists its newest item first; the walk stores from the last one up.
    const auto item = [](const char* title, const char* link, const char* date) {
        // An empty date leaves out pubDate altogether, which is how the undated item comes about.
        QString xml = QString("<item><title>%1</title><link>https://example.org/%2</link>").arg(title, link);
        if (*date) xml += QString("<pubDate>%1 Dec 2026 10:00:00 GMT</pubDate>").arg(date);
        return xml + "</item>";
    };
    const QString rss = "<rss version=\"2.0\"><channel><title>T</title>" + item("New 3", "n3", "Wed, 16") +
                        item("New 2", "n2", "Tue, 15") + item("New undated", "nu", "") +
                        item("New 1", "n1", "Mon, 14") + item("Stored mid", "mid", "Sun, 13") + "</channel></rss>";
    // Counts all items of the feed, including "Stored mid", which is already stored. The four
    // others are the new ones.
    ASSERT_EQ(engine.ParseRSS(rss), 5);
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    engine.AddNewItems();

    // One block of four rows at the top, then one sort by date, newest first; undated
    // rows sink to the bottom.
    ASSERT_EQ(inserted.size(), 1);
    // The signal carries the first and last new row: 0 to 3 are four rows, placed above the two
    // stored ones before the sort.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    EXPECT_EQ(TitlesOf(view), QStringList({"New 3", "New 2", "New 1", "Stored mid", "Stored old", "New undated"}));
    // Row 4, "Stored old", is left out as the read one. "Stored mid" was never marked read, so it
    // counts among the unread rows.
    for (int i : {0, 1, 2, 3, 5}) {
        EXPECT_TRUE(view.Row(i).Bold) << i;
        EXPECT_EQ(view.Row(i).Icon, kIconUnread) << i;
    }
    EXPECT_FALSE(view.Row(4).Bold);
    EXPECT_EQ(view.Row(4).Icon, kIconRead);
    EXPECT_EQ(view.Row(0).DateSort, "20261216100000");
    EXPECT_EQ(view.Row(0).Tag, "https://example.org/n3");
    EXPECT_EQ(view.Row(5).DateSort, "0");
    EXPECT_TRUE(view.Sorted());
    EXPECT_EQ(view.SortKey(), kColumnDateSort);
    EXPECT_EQ(view.SortOrder(), Qt::DescendingOrder);
    // The selected item is still the selected one.
    EXPECT_EQ(view.Row(view.SelectedRow()).Title, "Stored old");
    EXPECT_TRUE(engine.HasNewItems());
    // Two stored items and four new ones. A seventh would mean that "Stored mid" was stored twice.
    EXPECT_EQ(FeedDataStore(id).Read().Items.size(), 6);
}
