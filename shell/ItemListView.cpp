/*
 * Shows item rows in a flat, single-selection tree view backed by a table model. The view forwards
 * each change to the model, which alters its row store between the notifications Qt requires and
 * re-sorts when the store asks for it. Sorting moves the persistent indexes along with their rows,
 * so the selection survives. Clicks and key moves come back out as signals carrying row numbers,
 * which hold only until rows are next inserted, removed or sorted.
 */
#include "shell/ItemListView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "shell/ShellImages.h"

// ---------------------------------------------------------------------------------------
// The model

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractTableModel(parent),
      headers_{QStringLiteral("Title"), QStringLiteral("Published On"), QStringLiteral("date_sort")},
      unread_(ShellImages::ItemImage(kIconUnread)),
      read_(ShellImages::ItemImage(kIconRead)) {
    // This starts from the application's default font; the view replaces it with a bold copy of
    // its own font.
    bold_.setBold(true);
}

// Rows have no children, so a valid parent must report zero or the tree view would see the whole
// list nested under each row.
int ItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.Count(); }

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

// Only the edit role is accepted, so a call that sets another role returns false and leaves the
// caption alone.
bool ItemListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section > 2 || role != Qt::EditRole) return false;
    headers_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

const ItemRow* ItemListModel::Row(int index) const { return rows_.At(index); }

void ItemListModel::Clear() {
    beginResetModel();
    rows_.Clear();
    endResetModel();
}

// The requested position is only a wish: the store names the real place first, because
// beginInsertRows must announce the final index before the row goes in. The return value is that
// place.
int ItemListModel::Insert(int position, const ItemRow& row) {
    const int at = rows_.PlaceOf(position, row);
    beginInsertRows(QModelIndex(), at, at);
    rows_.InsertAt(at, row);
    endInsertRows();
    return at;
}

void ItemListModel::InsertBlock(int position, std::vector<ItemRow> rows) {
    // An empty block would announce a range whose end lies before its start, which Qt does not
    // allow.
    if (rows.empty()) return;
    const int at = rows_.PlaceOfBlock(position);
    // The range is inclusive: three rows placed at 5 are announced as 5 to 7.
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(rows.size()) - 1);
    const bool resort = rows_.InsertBlockAt(at, std::move(rows));
    endInsertRows();
    // One sort after the whole block replaces a placement per row, and it must wait until the
    // insertion has been closed.
    if (resort) Sort();
}

void ItemListModel::Update(int index, const ItemRow& row) {
    if (Row(index) == nullptr) return;
    const bool resort = rows_.Replace(index, row);
    // Announced before any sort, while the index still points at the changed row.
    emit dataChanged(this->index(index, 0), this->index(index, 2));
    if (resort) Sort();
}

void ItemListModel::Remove(int index) {
    if (Row(index) == nullptr) return;
    beginRemoveRows(QModelIndex(), index, index);
    rows_.Remove(index);
    endRemoveRows();
}

void ItemListModel::SetSorted(bool on) {
    if (rows_.SetSorted(on)) Sort();
}

void ItemListModel::SetSortKey(int column) {
    if (rows_.SetSortKey(column)) Sort();
}

void ItemListModel::SetSortOrder(Qt::SortOrder order) {
    if (rows_.SetSortOrder(order)) Sort();
}

// Fewer than two rows cannot change order, so no layout signals are sent. Otherwise the first
// signal must go out before the store moves anything, since views save their positions on it.
void ItemListModel::Sort() {
    if (rows_.Count() < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> newPlace = rows_.Sort();
    // The selection and the current row follow their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        // newPlace is indexed by old row and holds the new one: with {2, 0, 1}, an index on row 0
        // moves to row 2. The column stays the same.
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
    // The model cannot know the view's font, so unread-style bold rows would otherwise differ in
    // family or size from the rest.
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

// Returns a copy, so the caller may keep it across later changes; an index without a row gives a
// default ItemRow.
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
    // For any other key the arrow is hidden, though the header is still told the column and order.
    header()->setSortIndicatorShown(model_->Sorted() && (shown == kColumnTitle || shown == kColumnPublishedOn));
    header()->setSortIndicator(shown, model_->SortOrder());
}

// Gives -1 when nothing is selected, even if a current row remains.
int ItemListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Making the row current also selects it in single-selection mode. No itemClicked follows, as that
// signal comes only from the mouse and key paths.
void ItemListView::SelectRow(int index) {
    if (model_->Row(index) == nullptr) return;
    setCurrentIndex(model_->index(index, 0));
}

// The current index stays where it was, so arrow keys continue from that row.
void ItemListView::ClearSelection() { selectionModel()->clearSelection(); }

void ItemListView::mouseReleaseEvent(QMouseEvent* event) {
    const int button = static_cast<int>(event->button());
    const QPoint position = event->position().toPoint();
    // The base class runs first, so a click's itemClicked reaches listeners before mouseReleased
    // does.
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
