#pragma once
// The item list of a feed window as the engine sees it: rows with three columns
// ("Title", "Published On" and the hidden "date_sort"), a tag (the item's link), bold
// text and an icon for unread items, and a sorting switch. The feed window adapts its
// list view to it; MemoryItemList serves tests and benchmarks.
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
    QString Icon;      // kIconUnread or kIconRead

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

// An item list held in memory.
class MemoryItemList : public IItemList {
public:
    void Clear() override;
    void AddRow(const ItemRow& row) override;
    void InsertRow(int position, const ItemRow& row) override;
    void InsertRows(int position, std::vector<ItemRow> rows) override;
    void UpdateRow(int index, const ItemRow& row) override;
    void RemoveRow(int index) override;
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    ItemRow Row(int index) const override;
    void EnsureVisible(int index) override { visible_ = index; }

    void SetSorted(bool on) override;
    bool Sorted() const override { return sorted_; }
    void SetSortKey(int column) override;
    int SortKey() const override { return sortKey_; }
    void SetSortOrder(Qt::SortOrder order) override;
    Qt::SortOrder SortOrder() const override { return order_; }

    // The row last passed to EnsureVisible (-1 when none).
    int VisibleRow() const { return visible_; }
    const std::vector<ItemRow>& Rows() const { return rows_; }
    // How often the rows were sorted (tests check that a refill sorts once).
    int SortCount() const { return sortCount_; }

private:
    void Sort();

    std::vector<ItemRow> rows_;
    bool sorted_ = false;
    int sortKey_ = kColumnTitle;
    Qt::SortOrder order_ = Qt::AscendingOrder;
    int visible_ = -1;
    int sortCount_ = 0;
};
