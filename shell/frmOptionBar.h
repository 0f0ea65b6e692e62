#pragma once
// The option pane that the main window docks at its left side: one captioned bar
// "Categories" hosting the category tree tvCategories, filled from the Feeds Database
// when the pane loads. The pane's texts are fixed English (never translated).
//
// The tree is the user's view of the Feeds Database: F2 renames a category or feed in
// place, a double-click opens a feed, a right click pops up the main window's feed or
// category menu, and a feed dragged onto another category moves there. Every change is
// written to the database first; the tree follows.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <optional>

#include "core/SharedTypes.h"
#include "core/platform/Form.h"
#include "core/platform/TreeView.h"

class ExplorerBar;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

class frmOptionBar : public QObject, public platform::Form {
    Q_OBJECT

public:
    // The one default instance (created on first use, never destroyed).
    static frmOptionBar& Default();

    // The category tree; nullptr while the pane is not loaded.
    QTreeWidget* tvCategories() const;
    // The tree as the Feeds Database fills it; nullptr while the pane is not loaded.
    platform::QtTreeView* Tree() const;
    ExplorerBar* ucOptionBar() const;

    // Builds the explorer bar: one bar "Categories" that hosts the tree.
    void InitOptionBar();

    // The selected node when it is a feed (a key holding "-"): its caption (text), FeedID
    // (key), FeedURL (tag), FeedType (image - 3) and Category (its parent's text). False,
    // leaving feed alone, when nothing or no feed is selected.
    bool SelectedFeed(FeedRecord& feed) const;
    // The selected node when it is a category (neither the root nor a feed), else null.
    platform::TreeNode SelectedCategory() const;

    // Rebuilds the tree from the Feeds Database: root expanded, categories collapsed,
    // nothing selected.
    void LoadCategories();
    // Rebuilds the tree, keeping the selected node (a feed by its id, a category by its
    // name) and the open categories where they still exist.
    void Refresh();
    // The category node of that name (without regard to case), or null.
    platform::TreeNode FindCategory(const QString& name) const;
    // Selects the node and opens the categories above it so that it can be seen.
    void RevealNode(platform::TreeNode node);

    // The boxes that the tree's rename and the category dialog share.
    static void ShowCategoryExists();
    static void ShowCategoryRenameFailed(const QString& oldName);

    // ---- Events of the tree ----
    // Positions are in the coordinates of the tree's viewport; buttons are 1 = left,
    // 2 = right, 4 = middle; key codes are the desktop's, F2 being 113.

    // An in-place edit of node (the selected node when null) ended with NewString. The
    // rename rules run in order; Cancel = 1 keeps the old text. The new name is stored
    // exactly as typed.
    void tvCategories_AfterLabelEdit(int& Cancel, const QString& NewString, platform::TreeNode node = {});
    // A double-click on a feed brings its open window forward, or opens it and checks it.
    void tvCategories_DblClick();
    // F2 starts the in-place edit of the selected node, unless it is the root.
    void tvCategories_KeyUp(int KeyCode, int Shift);
    // Any button selects the node under the pointer; over empty space nothing changes.
    void tvCategories_MouseDown(int Button, int Shift, const QPoint& pos);
    // The right button pops up the main window's feed menu over a feed, its category
    // menu over a category, and nothing over the root.
    void tvCategories_MouseUp(int Button, int Shift, const QPoint& pos);
    // "Add New Feed" of the main window is enabled exactly off the root.
    void tvCategories_NodeClick(platform::TreeNode node);
    // A drag starts: a feed is remembered in DraggedFeed; anything else sets
    // AllowedEffects to 0 (no drag).
    void tvCategories_OLEStartDrag(int& AllowedEffects);
    // Over a category the effect becomes 2 (move) and the category is selected; over a
    // feed or the root it becomes 0 (no drop); over empty space it stays as offered.
    void tvCategories_OLEDragOver(int& Effect, const QPoint& pos);
    // Moves DraggedFeed into the category under the pointer, after "Change Category?".
    void tvCategories_OLEDragDrop(const QPoint& pos);

    // The feed of the last drag started.
    const FeedRecord& DraggedFeed() const { return draggedFeed_; }
    // The node whose text is being edited in place, or null.
    platform::TreeNode EditingNode() const { return editingNode_; }
    // The drag's data: the dragged feed's id under this type.
    static QString FeedMimeType();

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CategoryTreeWidget;
    friend class CategoryLabelDelegate;
    frmOptionBar();

    void StartLabelEdit(platform::TreeNode node);
    void LabelEditCommitted(QTreeWidgetItem* item, const QString& text);
    void LabelEditClosed();
    void StartFeedDrag();
    // True for the data of the drag this pane started.
    bool IsOwnDrag(const QMimeData* data) const;
    // A drop of our own drag at pos; its boxes come once the drag has ended.
    void DropAt(const QPoint& pos);
    void PopupContextMenu(const QPoint& globalPos);
    platform::TreeNode NodeAt(const QPoint& pos) const;
    bool IsCategory(platform::TreeNode node) const;

    QPointer<ExplorerBar> ucOptionBar_;
    QPointer<QTreeWidget> tvCategories_;
    FeedRecord draggedFeed_;
    platform::TreeNode editingNode_;
    bool dragging_ = false;
    std::optional<QPoint> pendingDrop_;
};
