/*
 * Pins the order in which MemoryItemList keeps its rows: as inserted while sorting is off, by the
 * current key and direction once it is on. Row builds an item from a title and a date key, and
 * Titles flattens the list so that an order can be compared in one look. The first test takes one
 * list through a chain of steps, so a step expects what the ones before it left. The second starts
 * with a fresh list for each case and adds a whole block at once.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "feeds/ItemList.h"
#include "tests/support/MemoryItemList.h"

namespace {
ItemRow Row(const char* title, const char* dateSort) { return ItemRow{title, "", dateSort, title, false, kIconRead}; }

QStringList Titles(const MemoryItemList& list) {
    QStringList out;
    for (const ItemRow& r : list.Rows()) out << r.Title;
    return out;
}
}  // namespace

TEST(MemoryItemList, InsertsAndSortsByTheCurrentKey) {
    MemoryItemList list;
    list.AddRow(Row("b", "20261205080000"));
    list.InsertRow(0, Row("a", "0"));
    // Position 99 is past the end, so the row is appended; the insert at 1 then pushes "b" down.
    list.InsertRow(99, Row("C", "20261215114706"));
    list.InsertRow(1, Row("d", ""));
    EXPECT_EQ(Titles(list), (QStringList{"a", "d", "b", "C"}));
    EXPECT_FALSE(list.Sorted());

    list.SetSortKey(kColumnDateSort);
    list.SetSortOrder(Qt::DescendingOrder);
    EXPECT_EQ(Titles(list), (QStringList{"a", "d", "b", "C"}));  // sorting is off
    list.SetSorted(true);
    // Keys sort as text: undated "0" and "" sink to the bottom.
    EXPECT_EQ(Titles(list), (QStringList{"C", "b", "a", "d"}));

    list.SetSortKey(kColumnTitle);
    list.SetSortOrder(Qt::AscendingOrder);
    EXPECT_EQ(Titles(list), (QStringList{"a", "b", "C", "d"}));  // without regard to case

    // While sorted, a new row takes its place.
    list.InsertRow(0, Row("bb", "1"));
    EXPECT_EQ(Titles(list), (QStringList{"a", "b", "bb", "C", "d"}));

    list.RemoveRow(0);
    // Row 0 is "b" by now, since "a" has just gone; renamed to "z" it moves from the top to the
    // end.
    list.UpdateRow(0, Row("z", "1"));
    EXPECT_EQ(Titles(list), (QStringList{"bb", "C", "d", "z"}));
    EXPECT_EQ(list.Row(99), ItemRow{});
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}

TEST(MemoryItemList, InsertsABlockInItsOwnOrderOrInTheSortOrder) {
    // "m" is on the list and comes again in the block: the date column tells them apart.
    const struct {
        const char* name;
        bool sorted;  // by title, ascending
        int position;
        QStringList expected;  // title/date_sort
    } cases[] = {
        {"unsorted, on top", false, 0, {"b/new", "z/new", "m/new", "m/old", "c/old"}},
        {"unsorted, in the middle", false, 1, {"m/old", "b/new", "z/new", "m/new", "c/old"}},
        {"unsorted, past the end", false, 99, {"m/old", "c/old", "b/new", "z/new", "m/new"}},
        {"sorted, on top: before its equals", true, 0, {"b/new", "c/old", "m/new", "m/old", "z/new"}},
        {"sorted, elsewhere: after its equals", true, 1, {"b/new", "c/old", "m/old", "m/new", "z/new"}},
    };
    for (const auto& c : cases) {
        MemoryItemList list;
        list.AddRow(Row("m", "old"));
        list.AddRow(Row("c", "old"));
        list.SetSorted(c.sorted);
        // Read after SetSorted, which may sort by itself, so that the difference counts the
        // block's sorts alone.
        const int sorts = list.SortCount();
        list.InsertRows(c.position, {Row("b", "new"), Row("z", "new"), Row("m", "new")});
        QStringList rows;
        for (const ItemRow& r : list.Rows()) rows << r.Title + "/" + r.DateSort;
        EXPECT_EQ(rows, c.expected) << c.name;
        // Sorted once for the whole block.
        EXPECT_EQ(list.SortCount(), sorts + (c.sorted ? 1 : 0)) << c.name;
        // An empty block adds nothing: the two old rows and the block's three remain.
        list.InsertRows(0, {});
        EXPECT_EQ(list.RowCount(), 5) << c.name;
    }
}
