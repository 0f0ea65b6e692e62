#pragma once
// The feed window's item list lstItems: a report-style list of three columns ("Title",
// "Published On" and the hidden "date_sort") over a model of its own, which the feed
// engine fills through IItemList. Unread rows are bold with the image "unread", read
// rows plain with "read". Sorting is the list's own: while it is on, rows stay sorted by
// the text of the sort column (without regard to case), and equal rows keep their order.
#include <QAbstractTableModel>
#include <QFont>
#include <QIcon>
#include <QTreeView>
#include <vector>

#include "feeds/ItemList.h"

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    void Clear();
    // Adds at the end, or where the sort order puts it while sorting is on; returns the
    // row's position. A row inserted at the top goes before its equals, any other after.
    int Insert(int position, const ItemRow& row);
    // Inserts rows as one block (IItemList::InsertRows): one signal to the view, one pass
    // over the rows, and one sort while sorting is on.
    void InsertBlock(int position, std::vector<ItemRow> rows);
    void Update(int index, const ItemRow& row);
    void Remove(int index);
    const ItemRow* Row(int index) const;

    void SetSorted(bool on);
    bool Sorted() const { return rows_.Sorted(); }
    void SetSortKey(int column);
    int SortKey() const { return rows_.SortKey(); }
    void SetSortOrder(Qt::SortOrder order);
    Qt::SortOrder SortOrder() const { return rows_.SortOrder(); }

    void SetBoldFont(const QFont& font) { bold_ = font; }

private:
    // Sorts, with the selection and the current row following their rows.
    void Sort();

    ItemRows rows_;
    QString headers_[3];
    QFont bold_;
    QIcon unread_;
    QIcon read_;
};

class ItemListView : public QTreeView, public IItemList {
    Q_OBJECT
public:
    explicit ItemListView(QWidget* parent = nullptr);

    // IItemList
    void Clear() override;
    void AddRow(const ItemRow& row) override;
    void InsertRow(int position, const ItemRow& row) override;
    void InsertRows(int position, std::vector<ItemRow> rows) override;
    void UpdateRow(int index, const ItemRow& row) override;
    void RemoveRow(int index) override;
    int RowCount() const override;
    ItemRow Row(int index) const override;
    void EnsureVisible(int index) override;
    void SetSorted(bool on) override;
    bool Sorted() const override;
    void SetSortKey(int column) override;
    int SortKey() const override;
    void SetSortOrder(Qt::SortOrder order) override;
    Qt::SortOrder SortOrder() const override;

    // The selected row, or -1.
    int SelectedRow() const;
    void SelectRow(int index);
    void ClearSelection();

signals:
    // A row was chosen by the user: clicked with the left button, or reached with a key.
    void itemClicked(int row);
    // A mouse button was released over the list (Qt::MouseButton, position in the viewport).
    void mouseReleased(int button, const QPoint& position);
    // A column header was clicked (0 "Title", 1 "Published On").
    void columnClicked(int column);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowSortIndicator();

    ItemListModel* model_;
};
