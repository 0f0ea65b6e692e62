#include "shell/ItemListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <iterator>
#include <numeric>

#include "shell/ShellImages.h"

// ---------------------------------------------------------------------------------------
// The model

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractTableModel(parent),
      headers_{QStringLiteral("Title"), QStringLiteral("Published On"), QStringLiteral("date_sort")},
      unread_(ShellImages::ItemImage(kIconUnread)),
      read_(ShellImages::ItemImage(kIconRead)) {
    bold_.setBold(true);
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    const ItemRow* row = Row(index.row());
    if (row == nullptr || index.column() < 0 || index.column() > 2) return {};
    switch (role) {
    case Qt::DisplayRole: return row->ColumnText(index.column());
    case Qt::ToolTipRole:
        // A long title is cut at the column's edge; its whole text is one hover away.
        return index.column() == kColumnTitle ? QVariant(row->Title) : QVariant();
    case Qt::DecorationRole:
        if (index.column() != kColumnTitle) return {};
        if (row->Icon == kIconUnread) return unread_;
        if (row->Icon == kIconRead) return read_;
        return {};
    case Qt::FontRole: return row->Bold ? QVariant(bold_) : QVariant();
    default: return {};
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section > 2) return {};
    if (role == Qt::DisplayRole) return headers_[section];
    return {};
}

bool ItemListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section > 2 || role != Qt::EditRole) return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

const ItemRow* ItemListModel::Row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

bool ItemListModel::Before(const ItemRow& a, const ItemRow& b) const {
    const int c = QString::compare(a.ColumnText(sortKey_), b.ColumnText(sortKey_), Qt::CaseInsensitive);
    return order_ == Qt::DescendingOrder ? c > 0 : c < 0;
}

void ItemListModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int ItemListModel::Insert(int position, const ItemRow& row) {
    const int count = static_cast<int>(rows_.size());
    int at = std::clamp(position, 0, count);
    if (sorted_) {
        // Where a stable sort of the list with this row added would put it.
        const auto before = [this](const ItemRow& a, const ItemRow& b) { return Before(a, b); };
        const auto it = at == 0 ? std::lower_bound(rows_.begin(), rows_.end(), row, before)
                                : std::upper_bound(rows_.begin(), rows_.end(), row, before);
        at = static_cast<int>(it - rows_.begin());
    }
    beginInsertRows(QModelIndex(), at, at);
    rows_.insert(rows_.begin() + at, row);
    endInsertRows();
    return at;
}

void ItemListModel::InsertBlock(int position, std::vector<ItemRow> rows) {
    if (rows.empty()) return;
    const int count = static_cast<int>(rows_.size());
    int at = std::clamp(position, 0, count);
    // While sorted, the stable sort below puts rows placed at the top before their
    // equals; rows placed anywhere else go after them, so they start at the end.
    if (sorted_ && at != 0) at = count;
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    if (sorted_) Sort();
}

void ItemListModel::Update(int index, const ItemRow& row) {
    if (Row(index) == nullptr) return;
    ItemRow& target = rows_[static_cast<size_t>(index)];
    const bool keyChanged = target.ColumnText(sortKey_) != row.ColumnText(sortKey_);
    target = row;
    emit dataChanged(this->index(index, 0), this->index(index, 2));
    if (sorted_ && keyChanged) Sort();
}

void ItemListModel::Remove(int index) {
    if (Row(index) == nullptr) return;
    beginRemoveRows(QModelIndex(), index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
}

void ItemListModel::SetSorted(bool on) {
    sorted_ = on;
    if (sorted_) Sort();
}

void ItemListModel::SetSortKey(int column) {
    sortKey_ = column;
    if (sorted_) Sort();
}

void ItemListModel::SetSortOrder(Qt::SortOrder order) {
    order_ = order;
    if (sorted_) Sort();
}

void ItemListModel::Sort() {
    const int count = static_cast<int>(rows_.size());
    if (count < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return Before(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)]);
    });
    std::vector<ItemRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newPlace(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int from = order[static_cast<size_t>(i)];
        sorted.push_back(std::move(rows_[static_cast<size_t>(from)]));
        newPlace[static_cast<size_t>(from)] = i;
    }
    rows_ = std::move(sorted);
    // The selection and the current row follow their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        after.append(index(newPlace[static_cast<size_t>(i.row())], i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------------------
// The view

ItemListView::ItemListView(QWidget* parent) : QTreeView(parent), model_(new ItemListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QFont bold = font();
    bold.setBold(true);
    model_->SetBoldFont(bold);

    // The list sorts itself when told to; a header click only reports the column.
    setSortingEnabled(false);
    QHeaderView* h = header();
    h->setSectionsClickable(true);
    h->setSectionsMovable(false);
    h->setStretchLastSection(true);
    h->setSortIndicatorShown(false);
    // "date_sort" holds the sort key only: it is never shown, nor widened by a drag.
    h->setSectionHidden(kColumnDateSort, true);
    connect(h, &QHeaderView::sectionClicked, this, [this](int section) { emit columnClicked(section); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit itemClicked(index.row());
    });
}

void ItemListView::Clear() { model_->Clear(); }

void ItemListView::AddRow(const ItemRow& row) { model_->Insert(model_->rowCount(), row); }

void ItemListView::InsertRow(int position, const ItemRow& row) { model_->Insert(position, row); }

void ItemListView::InsertRows(int position, std::vector<ItemRow> rows) {
    model_->InsertBlock(position, std::move(rows));
}

void ItemListView::UpdateRow(int index, const ItemRow& row) { model_->Update(index, row); }

void ItemListView::RemoveRow(int index) { model_->Remove(index); }

int ItemListView::RowCount() const { return model_->rowCount(); }

ItemRow ItemListView::Row(int index) const {
    const ItemRow* row = model_->Row(index);
    return row ? *row : ItemRow{};
}

void ItemListView::EnsureVisible(int index) {
    if (model_->Row(index) != nullptr) scrollTo(model_->index(index, 0));
}

void ItemListView::SetSorted(bool on) {
    model_->SetSorted(on);
    ShowSortIndicator();
}

bool ItemListView::Sorted() const { return model_->Sorted(); }

void ItemListView::SetSortKey(int column) {
    model_->SetSortKey(column);
    ShowSortIndicator();
}

int ItemListView::SortKey() const { return model_->SortKey(); }

void ItemListView::SetSortOrder(Qt::SortOrder order) {
    model_->SetSortOrder(order);
    ShowSortIndicator();
}

Qt::SortOrder ItemListView::SortOrder() const { return model_->SortOrder(); }

void ItemListView::ShowSortIndicator() {
    // The hidden key column sorts what "Published On" shows: the arrow goes there.
    const int key = model_->SortKey();
    const int shown = key == kColumnDateSort ? kColumnPublishedOn : key;
    header()->setSortIndicatorShown(model_->Sorted() && (shown == kColumnTitle || shown == kColumnPublishedOn));
    header()->setSortIndicator(shown, model_->SortOrder());
}

int ItemListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ItemListView::SelectRow(int index) {
    if (model_->Row(index) == nullptr) return;
    setCurrentIndex(model_->index(index, 0));
}

void ItemListView::ClearSelection() { selectionModel()->clearSelection(); }

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
    const int button = static_cast<int>(event->button());
    const QPoint position = event->position().toPoint();
    QTreeView::mouseReleaseEvent(event);
    emit mouseReleased(button, position);
}

void ItemListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const QModelIndex now = currentIndex();
    // Moving to another row with the keys reads it, as a click does.
    if (now.isValid() && now.row() != before.row() && selectionModel()->isRowSelected(now.row(), QModelIndex())) {
        emit itemClicked(now.row());
    }
}
