#pragma once
// An item list held in memory, for the engine's tests and benchmarks: the rows and their
// rules are the product's own (ItemRows, which the feed window's list model keeps too);
// this adds only what a test looks at (the row made visible, how often the rows sorted).
#include <vector>

#include "feeds/ItemList.h"

class MemoryItemList : public IItemList {
public:
    void Clear() override {
        rows_.Clear();
        visible_ = -1;
    }
    void AddRow(const ItemRow& row) override { InsertRow(RowCount(), row); }
    void InsertRow(int position, const ItemRow& row) override { rows_.InsertAt(rows_.PlaceOf(position, row), row); }
    void InsertRows(int position, std::vector<ItemRow> rows) override {
        if (rows.empty()) return;
        if (rows_.InsertBlockAt(rows_.PlaceOfBlock(position), std::move(rows))) Sort();
    }
    void UpdateRow(int index, const ItemRow& row) override {
        if (rows_.Replace(index, row)) Sort();
    }
    void RemoveRow(int index) override { rows_.Remove(index); }
    int RowCount() const override { return rows_.Count(); }
    ItemRow Row(int index) const override {
        const ItemRow* row = rows_.At(index);
        return row != nullptr ? *row : ItemRow{};
    }
    void EnsureVisible(int index) override { visible_ = index; }

    void SetSorted(bool on) override {
        if (rows_.SetSorted(on)) Sort();
    }
    bool Sorted() const override { return rows_.Sorted(); }
    void SetSortKey(int column) override {
        if (rows_.SetSortKey(column)) Sort();
    }
    int SortKey() const override { return rows_.SortKey(); }
    void SetSortOrder(Qt::SortOrder order) override {
        if (rows_.SetSortOrder(order)) Sort();
    }
    Qt::SortOrder SortOrder() const override { return rows_.SortOrder(); }

    // The row last passed to EnsureVisible (-1 when none).
    int VisibleRow() const { return visible_; }
    const std::vector<ItemRow>& Rows() const { return rows_.All(); }
    // How often the rows were sorted (tests check that a refill sorts once).
    int SortCount() const { return sortCount_; }

private:
    void Sort() {
        ++sortCount_;
        rows_.Sort();
    }

    ItemRows rows_;
    int visible_ = -1;
    int sortCount_ = 0;
};
