#pragma once
// The item list of a feed window as the engine sees it: rows with three columns
// ("Title", "Published On" and the hidden "date_sort"), a tag (the item's link), bold
// text and an icon for unread items, and a sorting switch. The feed window adapts its
// list view to it; ItemRows holds the rows and their rules for any such list.
#include <QString>
#include <QtGlobal>
#include <vector>

// Columns of the list, in display order.
enum ItemListColumn : int { kColumnTitle = 0, kColumnPublishedOn = 1, kColumnDateSort = 2 };

// Small icons of a row.
inline const QString kIconUnread = QStringLiteral("unread");
inline const QString kIconRead = QStringLiteral("read");

struct ItemRow {
    QString Title;
    QString PublishedOn;
    QString DateSort;  // the date key as text ("0" or empty for an undated item)
    QString Tag;       // the item's key in the Feed Data file (ItemKey::RowKey): its link as a rule
    bool Bold = false;
    QString Icon;  // kIconUnread or kIconRead

    // The text of a column (kColumnTitle, kColumnPublishedOn, kColumnDateSort); a sort
    // compares it millions of times, so it is not copied.
    const QString& ColumnText(int column) const;
    bool operator==(const ItemRow& other) const = default;
};

class IItemList {
public:
    virtual ~IItemList() = default;

    // Removes every row.
    virtual void Clear() = 0;
    // Adds a row after the last one.
    virtual void AddRow(const ItemRow& row) = 0;
    // Inserts a row at a position (0 = top; a position past the end adds at the end).
    virtual void InsertRow(int position, const ItemRow& row) = 0;
    // Inserts rows as one block at a position, keeping their order among themselves (the
    // first of them at the position); while sorting is on they take their places in the
    // sort order instead, at the top before their equals, elsewhere after them. Costs one
    // pass over the list, however many rows come: one InsertRow after another at the top
    // costs the square of their count.
    virtual void InsertRows(int position, std::vector<ItemRow> rows) = 0;
    virtual void UpdateRow(int index, const ItemRow& row) = 0;
    virtual void RemoveRow(int index) = 0;
    virtual int RowCount() const = 0;
    virtual ItemRow Row(int index) const = 0;
    // Scrolls the row into view.
    virtual void EnsureVisible(int index) = 0;

    // Sorting: while on, the rows stay sorted by the texts of the sort column in the sort
    // order; switching it on sorts at once. The "date_sort" column sorts as text.
    virtual void SetSorted(bool on) = 0;
    virtual bool Sorted() const = 0;
    virtual void SetSortKey(int column) = 0;
    virtual int SortKey() const = 0;
    virtual void SetSortOrder(Qt::SortOrder order) = 0;
    virtual Qt::SortOrder SortOrder() const = 0;
};

// The rows of an item list in their order, with the list's rules: where an inserted row
// or block goes, when the rows sort again, and the sort. The feed window's list model
// keeps its rows in one; the tests' MemoryItemList (tests/support) does too, so the
// engine is tested against the one behaviour the window shows. A change that returns
// true leaves the rows to be sorted: the list then calls Sort.
class ItemRows {
public:
    int Count() const { return static_cast<int>(rows_.size()); }
    // The row at index; nullptr outside the rows.
    const ItemRow* At(int index) const;
    const std::vector<ItemRow>& All() const { return rows_; }
    void Clear() { rows_.clear(); }

    // Where a row inserted at position (0 = top, past the end = the end) stands: there
    // while unsorted; while sorted, where a stable sort would put it, before its equals
    // when it was asked for the top and after them anywhere else.
    int PlaceOf(int position, const ItemRow& row) const;
    void InsertAt(int index, ItemRow row);
    // Where a block inserted at position starts: there while unsorted; while sorted at the
    // top or at the end, so that the one stable sort that follows (Sort) puts rows asked
    // for the top before their equals and the others after them.
    int PlaceOfBlock(int position) const;
    // True while sorted: the block is not in its places yet.
    [[nodiscard]] bool InsertBlockAt(int index, std::vector<ItemRow> rows);
    // Replaces a row; true while sorted when the text it sorts by changed.
    [[nodiscard]] bool Replace(int index, const ItemRow& row);
    void Remove(int index);

    // The sorting switch, column and order; setting them does not sort (Sort does).
    // Switching sorting on, or a new column or order while sorted, returns true.
    bool Sorted() const { return sorted_; }
    [[nodiscard]] bool SetSorted(bool on) {
        sorted_ = on;
        return on;
    }
    int SortKey() const { return sortKey_; }
    [[nodiscard]] bool SetSortKey(int column) {
        sortKey_ = column;
        return sorted_;
    }
    Qt::SortOrder SortOrder() const { return order_; }
    [[nodiscard]] bool SetSortOrder(Qt::SortOrder order) {
        order_ = order;
        return sorted_;
    }

    // Sorts by the texts of the sort column, without regard to case, as a list view does;
    // equal rows keep their order. Returns the new place of each row by its old place.
    std::vector<int> Sort();

private:
    // True when a sorts before b in the current order.
    bool Before(const ItemRow& a, const ItemRow& b) const;

    std::vector<ItemRow> rows_;
    bool sorted_ = false;
    int sortKey_ = kColumnTitle;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};
