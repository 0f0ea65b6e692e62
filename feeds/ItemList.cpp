#include "feeds/ItemList.h"

#include <algorithm>
#include <iterator>

const QString& ItemRow::ColumnText(int column) const {
    static const QString none;
    switch (column) {
    case kColumnTitle: return Title;
    case kColumnPublishedOn: return PublishedOn;
    case kColumnDateSort: return DateSort;
    default: return none;
    }
}

void MemoryItemList::Clear() {
    rows_.clear();
    visible_ = -1;
}

void MemoryItemList::AddRow(const ItemRow& row) {
    rows_.push_back(row);
    if (sorted_) Sort();
}

void MemoryItemList::InsertRow(int position, const ItemRow& row) {
    const int at = std::clamp(position, 0, RowCount());
    rows_.insert(rows_.begin() + at, row);
    if (sorted_) Sort();
}

void MemoryItemList::InsertRows(int position, std::vector<ItemRow> rows) {
    if (rows.empty()) return;
    int at = std::clamp(position, 0, RowCount());
    // While sorted, rows added below the top go after their equals: at the end, before
    // the stable sort.
    if (sorted_ && at != 0) at = RowCount();
    rows_.insert(rows_.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    if (sorted_) Sort();
}

void MemoryItemList::UpdateRow(int index, const ItemRow& row) {
    if (index < 0 || index >= RowCount()) return;
    rows_[static_cast<size_t>(index)] = row;
    if (sorted_) Sort();
}

void MemoryItemList::RemoveRow(int index) {
    if (index < 0 || index >= RowCount()) return;
    rows_.erase(rows_.begin() + index);
}

ItemRow MemoryItemList::Row(int index) const {
    if (index < 0 || index >= RowCount()) return {};
    return rows_[static_cast<size_t>(index)];
}

void MemoryItemList::SetSorted(bool on) {
    sorted_ = on;
    if (sorted_) Sort();
}

void MemoryItemList::SetSortKey(int column) {
    sortKey_ = column;
    if (sorted_) Sort();
}

void MemoryItemList::SetSortOrder(Qt::SortOrder order) {
    order_ = order;
    if (sorted_) Sort();
}

void MemoryItemList::Sort() {
    ++sortCount_;
    const int column = sortKey_;
    const bool descending = order_ == Qt::DescendingOrder;
    // Texts compare without regard to case, as a list view sorts them; equal rows keep
    // their order.
    std::stable_sort(rows_.begin(), rows_.end(), [column, descending](const ItemRow& a, const ItemRow& b) {
        const int c = QString::compare(a.ColumnText(column), b.ColumnText(column), Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });
}
