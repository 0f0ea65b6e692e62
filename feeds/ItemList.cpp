/*
 * Keeps list rows in a vector and works out their order under the current sort column and
 * direction. A single row finds its place by binary search, which needs the rows to be in order
 * already. A block goes in whole, and a true result tells the caller that Sort is due.
 */
#include "feeds/ItemList.h"

#include <algorithm>
#include <iterator>
#include <numeric>

const QString& ItemRow::ColumnText(int column) const {
    // Static because a reference is returned; an unknown column reads as empty text, so sorting by
    // it leaves the rows as they stand.
    static const QString none;
    switch (column) {
    case kColumnTitle: return Title;
    case kColumnPublishedOn: return PublishedOn;
    case kColumnDateSort: return DateSort;
    default: return none;
    }
}

const ItemRow* ItemRows::At(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

bool ItemRows::Before(const ItemRow& a, const ItemRow& b) const {
    const int c = QString::compare(a.ColumnText(sortKey_), b.ColumnText(sortKey_), Qt::CaseInsensitive);
    // Equal texts give false in both directions, which keeps this a strict ordering and lets the
    // stable sort preserve their order.
    return order_ == Qt::DescendingOrder ? c > 0 : c < 0;
}

int ItemRows::PlaceOf(int position, const ItemRow& row) const {
    const int at = std::clamp(position, 0, Count());
    if (!sorted_) return at;
    const auto before = [this](const ItemRow& a, const ItemRow& b) { return Before(a, b); };
    // When sorted, the position only decides ties: 0 goes ahead of rows with an equal key,
    // anything else behind them.
    const auto it = at == 0 ? std::lower_bound(rows_.begin(), rows_.end(), row, before)
                            : std::upper_bound(rows_.begin(), rows_.end(), row, before);
    return static_cast<int>(it - rows_.begin());
}

void ItemRows::InsertAt(int index, ItemRow row) {
    rows_.insert(rows_.begin() + std::clamp(index, 0, Count()), std::move(row));
}

int ItemRows::PlaceOfBlock(int position) const {
    const int at = std::clamp(position, 0, Count());
    // The stable sort that follows settles ties by this place, matching PlaceOf.
    return sorted_ && at != 0 ? Count() : at;
}

bool ItemRows::InsertBlockAt(int index, std::vector<ItemRow> rows) {
    rows_.insert(rows_.begin() + std::clamp(index, 0, Count()), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    return sorted_;
}

bool ItemRows::Replace(int index, const ItemRow& row) {
    if (At(index) == nullptr) return false;
    ItemRow& target = rows_[static_cast<size_t>(index)];
    // Compared before the assignment overwrites the old key.
    const bool keyChanged = target.ColumnText(sortKey_) != row.ColumnText(sortKey_);
    target = row;
    return sorted_ && keyChanged;
}

void ItemRows::Remove(int index) {
    if (At(index) == nullptr) return;
    rows_.erase(rows_.begin() + index);
}

std::vector<int> ItemRows::Sort() {
    const int count = Count();
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Rows in order already (a large check's new rows on top, newest first) stay where they
    // are, as the stable sort would leave them, without its cost.
    const auto before = [this](const ItemRow& a, const ItemRow& b) { return Before(a, b); };
    if (std::is_sorted(rows_.begin(), rows_.end(), before)) return order;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return Before(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)]);
    });
    std::vector<ItemRow> sorted;
    sorted.reserve(rows_.size());
    // Indexed by old position: keys 1, 3, 2 sorted descending give order {1, 2, 0} and newPlace
    // {2, 0, 1}.
    std::vector<int> newPlace(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int from = order[static_cast<size_t>(i)];
        sorted.push_back(std::move(rows_[static_cast<size_t>(from)]));
        newPlace[static_cast<size_t>(from)] = i;
    }
    rows_ = std::move(sorted);
    return newPlace;
}
