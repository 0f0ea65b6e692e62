#include <gtest/gtest.h>

#include <QStringList>

#include "feeds/ItemList.h"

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
    list.UpdateRow(0, Row("z", "1"));
    EXPECT_EQ(Titles(list), (QStringList{"bb", "C", "d", "z"}));
    EXPECT_EQ(list.Row(99), ItemRow{});
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
}
