#pragma once
// The option pane that the main window docks at its left side: one captioned bar
// "Categories" hosting the category tree tvCategories, filled from the Feeds Database
// when the pane loads. The pane's texts are fixed English (never translated).
#include <QPointer>

#include "core/SharedTypes.h"
#include "core/platform/Form.h"

class ExplorerBar;
class QTreeWidget;

namespace platform {
class QtTreeView;
}

class frmOptionBar : public platform::Form {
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

    // A double-click on a feed brings its open window forward, or opens it and checks it.
    void tvCategories_DblClick();

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;

private:
    frmOptionBar();

    QPointer<ExplorerBar> ucOptionBar_;
    QPointer<QTreeWidget> tvCategories_;
};
