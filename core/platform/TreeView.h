#pragma once
// The tree view and the combo-box list that the program's windows fill, as small
// interfaces with adapters over QTreeWidget and QComboBox.
//
// A tree node carries a key (unique in the tree, or empty), a text, an image number, a
// selected-image number and a tag. Nodes are added under a parent addressed by its key.
// Each node has its own "sorted" switch (its direct children are kept in alphabetical
// order of their texts, without regard to case) and "expanded" switch. Image numbers are
// kept on the node; which icon a number shows is up to an icon provider that the window
// installs, so the numbers stay visible to code and tests.
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {

// Error numbers a tree view raises (platform::VbError), as the classic tree control does.
constexpr long kErrTreeElementNotFound = 35601;  // "Element not found"
constexpr long kErrTreeKeyNotUnique = 35602;     // "Key is not unique in collection"

// A handle to one node of a tree view; null when it names no node. It stays valid while
// the node is in the tree.
class TreeNode {
public:
    TreeNode() = default;
    explicit TreeNode(void* raw) : raw_(raw) {}
    void* Raw() const { return raw_; }
    bool IsNull() const { return raw_ == nullptr; }
    explicit operator bool() const { return raw_ != nullptr; }
    bool operator==(const TreeNode& other) const { return raw_ == other.raw_; }

private:
    void* raw_ = nullptr;
};

class ITreeView {
public:
    virtual ~ITreeView() = default;

    // Removes every node; afterwards no node is selected.
    virtual void Clear() = 0;
    // Adds a node as the last child of the node whose key is parentKey (a top-level node
    // when parentKey is empty); under a sorted parent it goes to its alphabetical place.
    // An empty key adds a node without key. Throws VbError kErrTreeElementNotFound when no
    // node has parentKey and kErrTreeKeyNotUnique when another node has the key.
    virtual TreeNode Add(const QString& parentKey, const QString& key, const QString& text, int image,
                         int selectedImage) = 0;
    // The node with that key, or a null node.
    virtual TreeNode Find(const QString& key) const = 0;
    // Removes the node with its children.
    virtual void Remove(TreeNode node) = 0;
    // Number of nodes at every level.
    virtual int Count() const = 0;
    // Top-level nodes for a null parent, else the node's children, in their order.
    virtual QList<TreeNode> Children(TreeNode parent) const = 0;
    virtual TreeNode Parent(TreeNode node) const = 0;
    virtual TreeNode SelectedNode() const = 0;
    virtual void SetSelectedNode(TreeNode node) = 0;

    virtual QString Key(TreeNode node) const = 0;
    // Throws VbError kErrTreeKeyNotUnique when another node has the key.
    virtual void SetKey(TreeNode node, const QString& key) = 0;
    virtual QString Text(TreeNode node) const = 0;
    // A node under a sorted parent moves to its new alphabetical place.
    virtual void SetText(TreeNode node, const QString& text) = 0;
    virtual int Image(TreeNode node) const = 0;
    virtual int SelectedImage(TreeNode node) const = 0;
    virtual void SetSelectedImage(TreeNode node, int image) = 0;
    virtual QString Tag(TreeNode node) const = 0;
    virtual void SetTag(TreeNode node, const QString& tag) = 0;
    virtual bool Sorted(TreeNode node) const = 0;
    // Switching it on sorts the node's children at once and keeps later ones in order.
    virtual void SetSorted(TreeNode node, bool sorted) = 0;
    virtual bool Expanded(TreeNode node) const = 0;
    virtual void SetExpanded(TreeNode node, bool expanded) = 0;
};

// The entries of a combo box.
class IComboList {
public:
    virtual ~IComboList() = default;
    // Removes every entry and empties the box's text.
    virtual void Clear() = 0;
    // Appends one entry; the box's current entry and text stay as they are.
    virtual void AddItem(const QString& text) = 0;
};

// ITreeView over a QTreeWidget (column 0). Node values live in the items' data roles, so
// a window can read them straight from its widget too.
class QtTreeView : public QObject, public ITreeView {
    Q_OBJECT
public:
    enum Role : int {
        KeyRole = Qt::UserRole + 1,
        TagRole,
        ImageRole,
        SelectedImageRole,
        SortedRole,
    };
    using IconProvider = std::function<QIcon(int image)>;

    // The adapter of a tree widget, made on first use; it is a child of the widget and
    // lives as long as the widget does.
    static QtTreeView* Of(QTreeWidget* tree);

    QTreeWidget* Widget() const { return tree_; }
    // Where image numbers become icons; the icons of every node are refreshed.
    void SetIconProvider(IconProvider provider);

    static TreeNode NodeOf(QTreeWidgetItem* item) { return TreeNode(item); }
    static QTreeWidgetItem* ItemOf(TreeNode node) { return static_cast<QTreeWidgetItem*>(node.Raw()); }

    void Clear() override;
    TreeNode Add(const QString& parentKey, const QString& key, const QString& text, int image,
                 int selectedImage) override;
    TreeNode Find(const QString& key) const override;
    void Remove(TreeNode node) override;
    int Count() const override;
    QList<TreeNode> Children(TreeNode parent) const override;
    TreeNode Parent(TreeNode node) const override;
    TreeNode SelectedNode() const override;
    void SetSelectedNode(TreeNode node) override;
    QString Key(TreeNode node) const override;
    void SetKey(TreeNode node, const QString& key) override;
    QString Text(TreeNode node) const override;
    void SetText(TreeNode node, const QString& text) override;
    int Image(TreeNode node) const override;
    int SelectedImage(TreeNode node) const override;
    void SetSelectedImage(TreeNode node, int image) override;
    QString Tag(TreeNode node) const override;
    void SetTag(TreeNode node, const QString& tag) override;
    bool Sorted(TreeNode node) const override;
    void SetSorted(TreeNode node, bool sorted) override;
    bool Expanded(TreeNode node) const override;
    void SetExpanded(TreeNode node, bool expanded) override;

private:
    explicit QtTreeView(QTreeWidget* tree);
    QTreeWidgetItem* FindItem(const QString& key) const;
    void RebuildIndex() const;
    void UpdateIcon(QTreeWidgetItem* item) const;
    void ThrowIfKeyTaken(const QString& key, const QTreeWidgetItem* self) const;

    QTreeWidget* tree_;
    IconProvider icons_;
    // Key to node. Marked stale whenever nodes leave the widget or the widget is changed
    // other than through this adapter, and rebuilt before the next lookup, so it never
    // hands out a node that is gone.
    mutable QHash<QString, QTreeWidgetItem*> index_;
    mutable bool indexStale_ = false;
    int ownChanges_ = 0;
};

// IComboList over a QComboBox.
class QtComboList : public IComboList {
public:
    explicit QtComboList(QComboBox* box) : box_(box) {}
    void Clear() override;
    void AddItem(const QString& text) override;

private:
    QComboBox* box_;
};

}  // namespace platform
