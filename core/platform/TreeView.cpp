/*
 * Adapts QTreeWidget and QComboBox to the interfaces the windows use. Node values are stored in
 * the items' data roles, and a hash from key to item speeds up lookups. The adapter listens to the
 * widget's model: removals and outside changes mark the hash stale, while its own insertions and
 * key changes are counted in ownChanges_ and entered in the hash directly. FindItem rebuilds a
 * stale hash before answering, so lookups should go through it rather than read index_ directly.
 */
#include "core/platform/TreeView.h"

#include <QCollator>
#include <QComboBox>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "core/platform/Errors.h"

namespace platform {
namespace {

// Alphabetical order of node texts, without regard to case; equal texts keep the order
// in which they were added.
bool TextLess(const QString& a, const QString& b) {
    // Built once per thread, so threads share no collator and a sort does not set one up for each
    // comparison.
    static thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b) < 0;
}

// The items this adapter makes: sortChildren() orders them by TextLess.
class NodeItem : public QTreeWidgetItem {
public:
    NodeItem() : QTreeWidgetItem(QTreeWidgetItem::UserType + 1) {}
    bool operator<(const QTreeWidgetItem& other) const override { return TextLess(text(0), other.text(0)); }
};

// Accepts null because a top-level item has no parent item. Top-level nodes therefore keep the
// order in which they were added.
bool IsSorted(const QTreeWidgetItem* item) { return item != nullptr && item->data(0, QtTreeView::SortedRole).toBool(); }

// Index at which a child with this text goes under a sorted parent: after every child
// whose text does not come later.
int SortedPosition(const QTreeWidgetItem* parent, const QString& text) {
    // Binary search, which relies on the children being in TextLess order already. With children
    // "a", "B", "c" and text "b": mid 1 is not later, so low becomes 2; mid 2 is later, so high
    // becomes 2; the result is 2, just after "B".
    int low = 0, high = parent->childCount();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (TextLess(text, parent->child(mid)->text(0))) high = mid;
        else low = mid + 1;
    }
    return low;
}

// Changes made by the adapter itself keep its key index up to date without a rebuild.
auto OwnChange(int& counter) {
    // A counter rather than a flag, so that guards may nest. The caller must keep the returned
    // guard in a named variable; a discarded one would end the protection at once.
    ++counter;
    return qScopeGuard([&counter] { --counter; });
}

}  // namespace

QtTreeView* QtTreeView::Of(QTreeWidget* tree) {
    if (tree == nullptr) return nullptr;
    // Direct children only, so that the adapter of another tree nested deeper inside this widget
    // is not taken for this one's.
    if (auto* existing = tree->findChild<QtTreeView*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new QtTreeView(tree);
}

QtTreeView::QtTreeView(QTreeWidget* tree) : QObject(tree), tree_(tree) {
    QAbstractItemModel* model = tree_->model();
    const auto changedElsewhere = [this] {
        if (ownChanges_ == 0) indexStale_ = true;
    };
    // Ignores ownChanges_ on purpose: whoever removes nodes, the index would otherwise keep
    // pointers to deleted items.
    const auto nodesLeaving = [this] { indexStale_ = true; };
    connect(model, &QAbstractItemModel::rowsInserted, this, changedElsewhere);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, nodesLeaving);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, nodesLeaving);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [changedElsewhere](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // An empty role list means that anything may have changed, the key included.
                // Changes to text, icon or tag leave the index valid.
                if (roles.isEmpty() || roles.contains(KeyRole)) changedElsewhere();
            });
    // Which of its two images a node shows depends on whether it is current, so both the node left
    // and the node entered are redrawn.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
        if (previous) UpdateIcon(previous);
        if (current) UpdateIcon(current);
    });
    RebuildIndex();
}

void QtTreeView::SetIconProvider(IconProvider provider) {
    icons_ = std::move(provider);
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) UpdateIcon(*it);
}

void QtTreeView::RebuildIndex() const {
    index_.clear();
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const QString key = (*it)->data(0, KeyRole).toString();
        // When items filled in by other code share a key, the first in tree order is the one
        // found.
        if (!key.isEmpty() && !index_.contains(key)) index_.insert(key, *it);
    }
    indexStale_ = false;
}

QTreeWidgetItem* QtTreeView::FindItem(const QString& key) const {
    if (key.isEmpty()) return nullptr;
    if (indexStale_) RebuildIndex();
    return index_.value(key, nullptr);
}

void QtTreeView::ThrowIfKeyTaken(const QString& key, const QTreeWidgetItem* self) const {
    if (key.isEmpty()) return;
    QTreeWidgetItem* holder = FindItem(key);
    if (holder != nullptr && holder != self)
        throw VbError(kErrTreeKeyNotUnique, QStringLiteral("Key is not unique in collection"));
}

void QtTreeView::UpdateIcon(QTreeWidgetItem* item) const {
    if (!icons_) return;
    const QVariant image = item->data(0, ImageRole);
    // An item without an image number was not made by Add; it keeps the icon it has.
    if (!image.isValid()) return;
    const bool selected = item == tree_->currentItem();
    item->setIcon(0, icons_(selected ? item->data(0, SelectedImageRole).toInt() : image.toInt()));
}

void QtTreeView::Clear() {
    tree_->clear();
    tree_->setCurrentItem(nullptr);
    // Clearing the widget has marked the index stale through the reset signal. An empty index is
    // exact for an empty tree, so the mark is taken back, which must come after the clearing.
    index_.clear();
    indexStale_ = false;
}

TreeNode QtTreeView::Add(const QString& parentKey, const QString& key, const QString& text, int image,
                         int selectedImage) {
    QTreeWidgetItem* parent = nullptr;
    if (!parentKey.isEmpty()) {
        parent = FindItem(parentKey);
        if (parent == nullptr) throw VbError(kErrTreeElementNotFound, QStringLiteral("Element not found"));
    }
    // Both checks come before the item is made, so a throw leaves the tree unchanged and leaks
    // nothing.
    ThrowIfKeyTaken(key, nullptr);

    auto* item = new NodeItem;
    item->setText(0, text);
    item->setData(0, KeyRole, key);
    item->setData(0, ImageRole, image);
    item->setData(0, SelectedImageRole, selectedImage);
    // A new node is never the selected one; its icon is set before it joins the tree, where
    // every change is announced to the view.
    UpdateIcon(item);
    {
        const auto own = OwnChange(ownChanges_);
        if (parent == nullptr) tree_->addTopLevelItem(item);
        else if (IsSorted(parent)) parent->insertChild(SortedPosition(parent, text), item);
        else parent->addChild(item);
    }
    // A stale index is left alone, since the next lookup rebuilds it from the items, this one
    // included.
    if (!key.isEmpty() && !indexStale_) index_.insert(key, item);
    return NodeOf(item);
}

TreeNode QtTreeView::Find(const QString& key) const { return NodeOf(FindItem(key)); }

void QtTreeView::Remove(TreeNode node) {
    // Deleting the item takes it and its children out of the widget; the index is
    // marked stale by the model's removal signal.
    delete ItemOf(node);
}

int QtTreeView::Count() const {
    int count = 0;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) ++count;
    return count;
}

QList<TreeNode> QtTreeView::Children(TreeNode parent) const {
    QList<TreeNode> out;
    // The invisible root is the parent of the top-level items, so both cases share one loop.
    const QTreeWidgetItem* item = parent ? ItemOf(parent) : tree_->invisibleRootItem();
    out.reserve(item->childCount());
    for (int i = 0; i < item->childCount(); ++i) out.append(NodeOf(item->child(i)));
    return out;
}

TreeNode QtTreeView::Parent(TreeNode node) const { return NodeOf(ItemOf(node)->parent()); }

TreeNode QtTreeView::SelectedNode() const {
    QTreeWidgetItem* current = tree_->currentItem();
    // The current item can be deselected, for example by Ctrl+click; then the first selected item
    // counts, if there is one.
    if (current != nullptr && current->isSelected()) return NodeOf(current);
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    return selected.isEmpty() ? TreeNode() : NodeOf(selected.first());
}

void QtTreeView::SetSelectedNode(TreeNode node) {
    if (node) {
        tree_->setCurrentItem(ItemOf(node));
    } else {
        tree_->setCurrentItem(nullptr);
        // The selection is cleared as well, because SelectedNode falls back to it when there is no
        // current item.
        tree_->clearSelection();
    }
}

QString QtTreeView::Key(TreeNode node) const { return ItemOf(node)->data(0, KeyRole).toString(); }

void QtTreeView::SetKey(TreeNode node, const QString& key) {
    QTreeWidgetItem* item = ItemOf(node);
    const QString old = item->data(0, KeyRole).toString();
    if (old == key) return;
    // Throws before anything is changed. The item itself is passed so that it does not count as a
    // rival holder.
    ThrowIfKeyTaken(key, item);
    {
        const auto own = OwnChange(ownChanges_);
        item->setData(0, KeyRole, key);
    }
    if (indexStale_) return;
    // With duplicate keys the entry may belong to another item, which must stay findable.
    if (!old.isEmpty() && index_.value(old) == item) index_.remove(old);
    if (!key.isEmpty()) index_.insert(key, item);
}

QString QtTreeView::Text(TreeNode node) const { return ItemOf(node)->text(0); }

void QtTreeView::SetText(TreeNode node, const QString& text) {
    QTreeWidgetItem* item = ItemOf(node);
    item->setText(0, text);
    QTreeWidgetItem* parent = item->parent();
    // Sorting moves the items without recreating them, so handles and index entries stay valid.
    if (IsSorted(parent)) parent->sortChildren(0, Qt::AscendingOrder);
}

int QtTreeView::Image(TreeNode node) const { return ItemOf(node)->data(0, ImageRole).toInt(); }

int QtTreeView::SelectedImage(TreeNode node) const { return ItemOf(node)->data(0, SelectedImageRole).toInt(); }

void QtTreeView::SetSelectedImage(TreeNode node, int image) {
    ItemOf(node)->setData(0, SelectedImageRole, image);
    UpdateIcon(ItemOf(node));
}

QString QtTreeView::Tag(TreeNode node) const { return ItemOf(node)->data(0, TagRole).toString(); }

void QtTreeView::SetTag(TreeNode node, const QString& tag) { ItemOf(node)->setData(0, TagRole, tag); }

bool QtTreeView::Sorted(TreeNode node) const { return IsSorted(ItemOf(node)); }

void QtTreeView::SetSorted(TreeNode node, bool sorted) {
    QTreeWidgetItem* item = ItemOf(node);
    item->setData(0, SortedRole, sorted);
    // Switching the flag off leaves the present order; later nodes are then appended at the end.
    if (sorted) item->sortChildren(0, Qt::AscendingOrder);
}

bool QtTreeView::Expanded(TreeNode node) const { return ItemOf(node)->isExpanded(); }

void QtTreeView::SetExpanded(TreeNode node, bool expanded) { ItemOf(node)->setExpanded(expanded); }

void QtComboList::Clear() {
    box_->clear();
    if (box_->isEditable()) box_->clearEditText();
}

void QtComboList::AddItem(const QString& text) {
    if (box_->currentIndex() >= 0) {
        box_->addItem(text);
        return;
    }
    // QComboBox makes the first entry of an empty list current; the box keeps showing
    // what it showed (an empty list entry or the typed text) instead.
    const QSignalBlocker blocker(box_);
    // Read before the entry is added, because adding it and resetting the index both change the
    // edit text. With "abc" typed into an empty list, adding "x" would show "x", then index -1 an
    // empty text, and the last step brings back "abc". The blocker keeps these passing states from
    // the box's listeners.
    const QString shown = box_->currentText();
    box_->addItem(text);
    box_->setCurrentIndex(-1);
    if (box_->isEditable()) box_->setEditText(shown);
}

}  // namespace platform
