// The feed window's list as the engine fills it: the same operations give the same rows
// as the engine's in-memory list, and the selection follows its item through a sort.
#include <gtest/gtest.h>

#include "feeds/ItemList.h"
#include "shell/ItemListView.h"
#include "support/QtPrinters.h"

namespace {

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

}  // namespace

TEST(ItemListView, GivesTheRowsOfTheEnginesMemoryList) {
    // One script of what the engine does: refill, sort, insert new rows on top, update.
    const std::function<void(IItemList&)> script = [](IItemList& l) {
        l.Clear();
        l.SetSorted(false);
        l.AddRow(MakeRow("delta", "20261214080000", false));
        l.AddRow(MakeRow("alpha", "2026125080000"));
        l.AddRow(MakeRow("Charlie", ""));
        l.AddRow(MakeRow("bravo", "20261214080000"));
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
        l.InsertRow(3, MakeRow("india", "0"));
        ItemRow read = l.Row(1);
        read.Bold = false;
        read.Icon = kIconRead;
        l.UpdateRow(1, read);
        ItemRow moved = l.Row(0);
        moved.DateSort = QStringLiteral("1");
        l.UpdateRow(0, moved);
        l.RemoveRow(2);
        l.UpdateRow(99, read);
        l.RemoveRow(-1);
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
    EXPECT_EQ(view.Row(view.RowCount()), ItemRow{});
}

TEST(ItemListView, TheSelectionFollowsItsItemThroughASort) {
    ItemListView view;
    view.SetSorted(false);
    for (const char* t : {"c", "a", "d", "b"}) view.AddRow(MakeRow(QString::fromLatin1(t), ""));
    view.SelectRow(2);  // "d"
    view.SetSortKey(kColumnTitle);
    view.SetSorted(true);
    EXPECT_EQ(TitlesOf(view), QStringList({"a", "b", "c", "d"}));
    ASSERT_EQ(view.SelectedRow(), 3);
    view.SetSortOrder(Qt::DescendingOrder);
    EXPECT_EQ(view.SelectedRow(), 0);
    EXPECT_EQ(view.Row(view.SelectedRow()).Title, "d");
    view.RemoveRow(0);
    view.ClearSelection();
    EXPECT_EQ(view.SelectedRow(), -1);
}
