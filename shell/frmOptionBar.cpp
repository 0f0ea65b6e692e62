#include "shell/frmOptionBar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/mUtil.h"
#include "core/platform/MsgBox.h"
#include "feeds/mFeedsDB.h"
#include "shell/ExplorerBar.h"
#include "shell/ShellImages.h"
#include "shell/frmMain.h"
#include "shell/mFeedWindows.h"

using platform::TreeNode;

namespace {

constexpr int kKeyF2 = 113;
constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 2;
constexpr int kButtonMiddle = 4;
constexpr int kEffectNone = 0;
constexpr int kEffectMove = 2;

int ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return kButtonLeft;
    case Qt::RightButton: return kButtonRight;
    case Qt::MiddleButton: return kButtonMiddle;
    default: return 0;
    }
}

// Shift 1, Ctrl 2, Alt 4, as the desktop's key and mouse events report them.
int ShiftOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

bool IsFeedKey(const QString& key) { return key.contains(QLatin1Char('-')); }

}  // namespace

// The tree widget of the pane: drags and drops go to the pane's handlers, which move
// feeds between categories through the Feeds Database (never by moving items).
class CategoryTreeWidget : public QTreeWidget {
public:
    CategoryTreeWidget(frmOptionBar* pane, QWidget* parent) : QTreeWidget(parent), pane_(pane) {}
    QTreeWidgetItem* ItemOf(const QModelIndex& index) const { return itemFromIndex(index); }

protected:
    void startDrag(Qt::DropActions) override { pane_->StartFeedDrag(); }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!pane_->IsOwnDrag(event->mimeData())) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }

    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!pane_->IsOwnDrag(event->mimeData())) {
            event->ignore();
            return;
        }
        int effect = kEffectMove;
        pane_->tvCategories_OLEDragOver(effect, event->position().toPoint());
        if (effect == kEffectNone) {
            event->ignore();
        } else {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        }
    }

    void dropEvent(QDropEvent* event) override {
        if (!pane_->IsOwnDrag(event->mimeData())) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        pane_->DropAt(event->position().toPoint());
    }

private:
    frmOptionBar* pane_;
};

// In-place editing: the typed name goes to the pane's rename rules instead of into the
// item, so the item shows the new name only once the database has it.
class CategoryLabelDelegate : public QStyledItemDelegate {
public:
    CategoryLabelDelegate(frmOptionBar* pane, CategoryTreeWidget* tree)
        : QStyledItemDelegate(tree), pane_(pane), tree_(tree) {
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { pane_->LabelEditClosed(); });
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            pane_->LabelEditCommitted(tree_->ItemOf(index), edit->text());
    }

private:
    frmOptionBar* pane_;
    CategoryTreeWidget* tree_;
};

frmOptionBar& frmOptionBar::Default() {
    static frmOptionBar* const instance = new frmOptionBar;
    return *instance;
}

frmOptionBar::frmOptionBar() : platform::Form(QStringLiteral("frmOptionBar")) {}

QTreeWidget* frmOptionBar::tvCategories() const { return tvCategories_; }
ExplorerBar* frmOptionBar::ucOptionBar() const { return ucOptionBar_; }

platform::QtTreeView* frmOptionBar::Tree() const {
    return tvCategories_ ? platform::QtTreeView::Of(tvCategories_) : nullptr;
}

QString frmOptionBar::FeedMimeType() { return QStringLiteral("application/x-tolvane-feed-id"); }

QWidget* frmOptionBar::CreateWindow() {
    auto* pane = new QWidget;
    pane->setWindowTitle(QStringLiteral("Categories"));
    // The explorer bar fills the pane whatever size the dock gives it.
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    ucOptionBar_ = new ExplorerBar(pane);
    layout->addWidget(ucOptionBar_);

    auto* tree = new CategoryTreeWidget(this, pane);
    tvCategories_ = tree;
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setIconSize(QSize(16, 16));
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setMinimumHeight(0);
    // Renaming starts with F2 only, never with a click on the selected node, so that a
    // drag or a second click cannot start an edit by accident.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setItemDelegate(new CategoryLabelDelegate(this, tree));
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setDropIndicatorShown(false);
    platform::QtTreeView::Of(tree)->SetIconProvider([](int image) { return ShellImages::TreeImage(image); });

    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem*, int) { tvCategories_DblClick(); });
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);

    AddControl(QStringLiteral("tvCategories"), QStringLiteral("TreeView"), tvCategories_);
    AddControl(QStringLiteral("ucOptionBar"), QStringLiteral("vbalExplorerBarCtl"), ucOptionBar_);
    return pane;
}

void frmOptionBar::OnLoad() {
    InitOptionBar();
    LoadCategories();
}

void frmOptionBar::OnUnload() {
    editingNode_ = {};
    pendingDrop_.reset();
}

void frmOptionBar::InitOptionBar() {
    if (!ucOptionBar_ || !tvCategories_) return;
    // Keep the tree while the bars are rebuilt.
    if (ExplorerBarGroup* old = ucOptionBar_->Bar(QStringLiteral("categories"))) old->SetControl(nullptr);
    ucOptionBar_->ClearBars();
    ExplorerBarGroup* bar = ucOptionBar_->AddBar(QStringLiteral("categories"), QStringLiteral("Categories"));
    bar->SetExpanded(true);
    bar->SetControl(tvCategories_);
}

// ---------------------------------------------------------------------------------------
// The tree's content

bool frmOptionBar::IsCategory(TreeNode node) const {
    const platform::QtTreeView* tree = Tree();
    if (tree == nullptr || !node) return false;
    const TreeNode parent = tree->Parent(node);
    return parent && tree->Key(parent) == mFeedsDB::kRootKey;
}

TreeNode frmOptionBar::NodeAt(const QPoint& pos) const {
    if (!tvCategories_) return {};
    QTreeWidgetItem* item = tvCategories_->itemAt(pos);
    return item ? platform::QtTreeView::NodeOf(item) : TreeNode();
}

bool frmOptionBar::SelectedFeed(FeedRecord& feed) const {
    const platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return false;
    const TreeNode node = tree->SelectedNode();
    if (!node || !IsFeedKey(tree->Key(node))) return false;
    feed.FeedCaption = tree->Text(node);
    feed.FeedID = tree->Key(node);
    feed.FeedURL = tree->Tag(node);
    feed.FeedType = tree->Image(node) - mFeedsDB::kFeedImageBase;
    const TreeNode parent = tree->Parent(node);
    feed.Category = parent ? tree->Text(parent) : QString();
    return true;
}

TreeNode frmOptionBar::SelectedCategory() const {
    const platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return {};
    const TreeNode node = tree->SelectedNode();
    if (!node) return {};
    const QString key = tree->Key(node);
    return key == mFeedsDB::kRootKey || IsFeedKey(key) ? TreeNode() : node;
}

void frmOptionBar::LoadCategories() {
    platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return;
    // An edit or a drop under way refers to nodes that are about to go.
    editingNode_ = {};
    pendingDrop_.reset();
    mFeedsDB::LoadCategories(*tree);
}

TreeNode frmOptionBar::FindCategory(const QString& name) const {
    const platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return {};
    const TreeNode root = tree->Find(mFeedsDB::kRootKey);
    if (!root) return {};
    for (const TreeNode& node : tree->Children(root)) {
        if (tree->Text(node).toLower() == name.toLower()) return node;
    }
    return {};
}

void frmOptionBar::RevealNode(TreeNode node) {
    platform::QtTreeView* tree = Tree();
    if (tree == nullptr || !node) return;
    for (TreeNode parent = tree->Parent(node); parent; parent = tree->Parent(parent)) tree->SetExpanded(parent, true);
    tree->SetSelectedNode(node);
    tvCategories_->scrollToItem(platform::QtTreeView::ItemOf(node));
}

void frmOptionBar::Refresh() {
    platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return;
    QString selectedKey, selectedCategory;
    if (const TreeNode selected = tree->SelectedNode()) {
        selectedKey = tree->Key(selected);
        if (IsCategory(selected)) selectedCategory = tree->Text(selected);
    }
    QStringList open;
    if (const TreeNode root = tree->Find(mFeedsDB::kRootKey)) {
        for (const TreeNode& node : tree->Children(root)) {
            if (tree->Expanded(node)) open << tree->Text(node);
        }
    }

    LoadCategories();

    for (const QString& name : open) {
        if (const TreeNode node = FindCategory(name)) tree->SetExpanded(node, true);
    }
    // A category's key is its position, which other changes may have shifted: it is
    // found again by its name.
    const TreeNode again = !selectedCategory.isEmpty() ? FindCategory(selectedCategory)
                           : !selectedKey.isEmpty()    ? tree->Find(selectedKey)
                                                       : TreeNode();
    RevealNode(again);
}

// ---------------------------------------------------------------------------------------
// Renaming in place

void frmOptionBar::ShowCategoryExists() {
    platform::MsgBox(QStringLiteral("Category with same Name already exists. Try some other Category Name ..."),
                     platform::vbExclamation | platform::vbOKOnly, QStringLiteral("Category Exists!"));
}

void frmOptionBar::ShowCategoryRenameFailed(const QString& oldName) {
    platform::MsgBox(QStringLiteral("Application failed to access Category named \"") + oldName +
                         QStringLiteral("\" in database. Edit operation failed. Please Refresh Category tree and try "
                                        "again ..."),
                     platform::vbExclamation | platform::vbOKOnly, QStringLiteral("Alert!"));
}

void frmOptionBar::tvCategories_KeyUp(int KeyCode, int Shift) {
    Q_UNUSED(Shift);
    platform::QtTreeView* tree = Tree();
    if (tree == nullptr || tree->Count() == 0 || KeyCode != kKeyF2) return;
    const TreeNode node = tree->SelectedNode();
    if (!node || tree->Key(node) == mFeedsDB::kRootKey) return;
    StartLabelEdit(node);
}

void frmOptionBar::StartLabelEdit(TreeNode node) {
    QTreeWidgetItem* item = platform::QtTreeView::ItemOf(node);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editingNode_ = node;
    tvCategories_->editItem(item, 0);
}

void frmOptionBar::LabelEditCommitted(QTreeWidgetItem* item, const QString& text) {
    const TreeNode node = platform::QtTreeView::NodeOf(item);
    // One answer per edit (an editor may report again as it loses the focus).
    if (!node || node != editingNode_) return;
    editingNode_ = {};
    const QString key = Tree()->Key(node);
    // The rules show boxes: they run once the editor has closed, not while it commits.
    QTimer::singleShot(0, this, [this, node, key, text] {
        platform::QtTreeView* tree = Tree();
        // The tree may have been rebuilt meanwhile; the edit then names no node.
        if (tree == nullptr || tree->Find(key) != node) return;
        int cancel = 0;
        tvCategories_AfterLabelEdit(cancel, text, node);
    });
}

void frmOptionBar::LabelEditClosed() {
    // Escape ends the edit without a commit; a commit has already taken the node.
    editingNode_ = {};
}

void frmOptionBar::tvCategories_AfterLabelEdit(int& Cancel, const QString& NewString, TreeNode node) {
    platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return;
    if (!node) node = tree->SelectedNode();
    if (!node) return;
    const QString oldText = tree->Text(node);
    const QString key = tree->Key(node);

    if (mUtil::IsEmpty(NewString) || oldText.toLower() == NewString.toLower()) {
        Cancel = 1;
        return;
    }
    // No node, a feed included, may take the name of a category.
    if (mFeedsDB::CategoryExists(NewString)) {
        ShowCategoryExists();
        Cancel = 1;
        return;
    }
    if (!IsFeedKey(key)) {
        if (mFeedsDB::EditCategory(oldText, NewString)) {
            if (tree->Find(key) == node) tree->SetText(node, NewString);
        } else {
            ShowCategoryRenameFailed(oldText);
            Cancel = 1;
        }
        return;
    }
    FeedRecord feed;
    const TreeNode parent = tree->Parent(node);
    feed.Category = parent ? tree->Text(parent) : QString();
    feed.FeedURL = tree->Tag(node);
    feed.FeedType = static_cast<qint16>(tree->Image(node) - mFeedsDB::kFeedImageBase);
    feed.FeedID = key;
    feed.FeedCaption = NewString;
    if (mFeedsDB::EditFeed(feed, false, QString())) {
        if (tree->Find(key) == node) tree->SetText(node, NewString);
    } else {
        // The tree keeps showing what the database holds.
        Cancel = 1;
    }
}

// ---------------------------------------------------------------------------------------
// Mouse and keys

void frmOptionBar::tvCategories_DblClick() {
    FeedRecord feed;
    if (!SelectedFeed(feed)) return;
    if (!mFeedWindows::IsFeedOpen(feed.FeedURL, true)) {
        mFeedWindows::OpenFeed(feed.FeedCaption, feed.FeedID, feed.FeedURL, feed.FeedType, true);
    }
}

void frmOptionBar::tvCategories_MouseDown(int Button, int Shift, const QPoint& pos) {
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    if (const TreeNode node = NodeAt(pos)) Tree()->SetSelectedNode(node);
}

void frmOptionBar::tvCategories_MouseUp(int Button, int Shift, const QPoint& pos) {
    Q_UNUSED(Shift);
    if (Button != kButtonRight || !tvCategories_) return;
    PopupContextMenu(tvCategories_->viewport()->mapToGlobal(pos));
}

void frmOptionBar::PopupContextMenu(const QPoint& globalPos) {
    platform::QtTreeView* tree = Tree();
    frmMain& main = frmMain::Default();
    if (tree == nullptr || !main.IsLoaded()) return;
    const TreeNode node = tree->SelectedNode();
    if (!node || tree->Key(node) == mFeedsDB::kRootKey) return;
    QMenu* menu = nullptr;
    if (IsFeedKey(tree->Key(node))) {
        menu = main.Menu(QStringLiteral("mnuFeeds"));
        if (menu) menu->setDefaultAction(main.MenuItem(QStringLiteral("mnuFeedsCheck")));
    } else if (IsCategory(node)) {
        menu = main.Menu(QStringLiteral("mnuCat"));
    }
    if (menu) menu->popup(globalPos);
}

void frmOptionBar::tvCategories_NodeClick(TreeNode node) {
    platform::QtTreeView* tree = Tree();
    if (tree == nullptr || !node) return;
    if (QAction* add = frmMain::Default().MenuItem(QStringLiteral("mnuCatNewFeed"))) {
        add->setEnabled(tree->Key(node) != mFeedsDB::kRootKey);
    }
}

bool frmOptionBar::eventFilter(QObject* watched, QEvent* event) {
    if (!tvCategories_) return QObject::eventFilter(watched, event);
    if (watched == tvCategories_ && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) {
            tvCategories_KeyUp(key->key() == Qt::Key_F2 ? kKeyF2 : key->key(), ShiftOf(key->modifiers()));
        }
    } else if (watched == tvCategories_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = mouse->position().toPoint();
            tvCategories_MouseDown(ButtonOf(mouse->button()), ShiftOf(mouse->modifiers()), pos);
            if (!NodeAt(pos)) {
                // The tree would drop its selection; here it stays (and so does the menu
                // a right click below the nodes pops up).
                tvCategories_->setFocus(Qt::MouseFocusReason);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = mouse->position().toPoint();
            if (const TreeNode node = NodeAt(pos)) tvCategories_NodeClick(node);
            tvCategories_MouseUp(ButtonOf(mouse->button()), ShiftOf(mouse->modifiers()), pos);
            break;
        }
        case QEvent::ContextMenu: {
            // The mouse's menu comes with the button's release; the keyboard's (the menu
            // key, Shift+F10) opens at the selected node.
            auto* menu = static_cast<QContextMenuEvent*>(event);
            if (menu->reason() == QContextMenuEvent::Keyboard && Tree()->SelectedNode()) {
                const QRect rect = tvCategories_->visualItemRect(platform::QtTreeView::ItemOf(Tree()->SelectedNode()));
                PopupContextMenu(tvCategories_->viewport()->mapToGlobal(rect.center()));
            }
            return true;
        }
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Moving a feed by drag and drop

void frmOptionBar::tvCategories_OLEStartDrag(int& AllowedEffects) {
    platform::QtTreeView* tree = Tree();
    const TreeNode node = tree ? tree->SelectedNode() : TreeNode();
    if (!node || !IsFeedKey(tree->Key(node))) {
        // Categories and the root stay where they are.
        AllowedEffects = kEffectNone;
        return;
    }
    const TreeNode parent = tree->Parent(node);
    draggedFeed_.Category = parent ? tree->Text(parent) : QString();
    draggedFeed_.FeedURL = tree->Tag(node);
    draggedFeed_.FeedID = tree->Key(node);
    draggedFeed_.FeedCaption = tree->Text(node);
}

void frmOptionBar::StartFeedDrag() {
    int effects = kEffectMove;
    tvCategories_OLEStartDrag(effects);
    if (effects == kEffectNone || !tvCategories_) return;
    auto* data = new QMimeData;
    data->setData(FeedMimeType(), draggedFeed_.FeedID.toUtf8());
    auto* drag = new QDrag(tvCategories_);
    drag->setMimeData(data);
    if (const TreeNode node = Tree()->SelectedNode()) {
        drag->setPixmap(platform::QtTreeView::ItemOf(node)->icon(0).pixmap(16, 16));
    }
    const QPointer<QTreeWidget> tree = tvCategories_;
    dragging_ = true;
    drag->exec(Qt::MoveAction);
    dragging_ = false;
    // The drop's boxes come once the drag has ended, never in the middle of it.
    if (tree && pendingDrop_) {
        const QPoint pos = *pendingDrop_;
        pendingDrop_.reset();
        tvCategories_OLEDragDrop(pos);
    }
}

bool frmOptionBar::IsOwnDrag(const QMimeData* data) const {
    return data != nullptr && data->hasFormat(FeedMimeType()) && !draggedFeed_.FeedID.isEmpty() &&
           QString::fromUtf8(data->data(FeedMimeType())) == draggedFeed_.FeedID;
}

void frmOptionBar::DropAt(const QPoint& pos) {
    pendingDrop_ = pos;
    if (dragging_) return;  // handled when the drag has ended
    QTimer::singleShot(0, this, [this] {
        if (!pendingDrop_) return;
        const QPoint at = *pendingDrop_;
        pendingDrop_.reset();
        tvCategories_OLEDragDrop(at);
    });
}

void frmOptionBar::tvCategories_OLEDragOver(int& Effect, const QPoint& pos) {
    const TreeNode node = NodeAt(pos);
    if (!node) return;
    if (IsCategory(node)) {
        Effect = kEffectMove;
        Tree()->SetSelectedNode(node);
    } else {
        Effect = kEffectNone;
    }
}

void frmOptionBar::tvCategories_OLEDragDrop(const QPoint& pos) {
    platform::QtTreeView* tree = Tree();
    const TreeNode target = NodeAt(pos);
    if (tree == nullptr || !target) return;
    const QString targetName = tree->Text(target);
    const QString source = draggedFeed_.Category;
    if (targetName == source) return;

    const int answer = platform::MsgBox(QStringLiteral("Are you sure you want to move selected Feed from \"") + source +
                                            QStringLiteral("\" to \"") + targetName + QStringLiteral("\" category?"),
                                        platform::vbYesNo | platform::vbQuestion, QStringLiteral("Change Category?"));
    if (answer != platform::vbYes) return;

    FeedRecord moved = draggedFeed_;
    moved.Category = targetName;
    if (mFeedsDB::FeedExists(moved)) {
        platform::MsgBox(
            QStringLiteral("Feed with same URL already exists under category \"") + targetName + QStringLiteral("\"."),
            platform::vbInformation | platform::vbOKOnly, QStringLiteral("Feed already Exists!"));
        return;
    }
    if (mFeedsDB::EditFeed(draggedFeed_, true, targetName)) {
        LoadCategories();
        if (Tree()) RevealNode(Tree()->Find(draggedFeed_.FeedID));
    }
}
