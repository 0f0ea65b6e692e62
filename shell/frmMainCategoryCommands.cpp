// The main window's commands on the subscriptions: categories and feeds of the Feeds
// Database, and the tree's refresh.
#include <QLineEdit>
#include <QWidget>

#include "core/modLanguages.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"
#include "shell/frmAddFeed.h"
#include "shell/frmCategory.h"
#include "shell/frmMain.h"
#include "shell/frmOptionBar.h"

using modLanguages::Lang;

namespace {

// A dialog opened again (from the tray, say) while it is open comes forward as it is.
bool BringForwardIfOpen(platform::Form& dialog) {
    if (!dialog.IsLoaded()) return false;
    dialog.Window()->raise();
    dialog.Window()->activateWindow();
    return true;
}

// Shows the dialog modally; whatever ended the showing, the next one starts afresh.
void ShowDialog(platform::Form& dialog, QWidget* owner) {
    dialog.ShowModal(owner);
    if (dialog.IsLoaded()) dialog.Unload();
}

bool Confirmed(const QString& prompt, const QString& title) {
    return platform::MsgBox(prompt, platform::vbYesNo | platform::vbQuestion, title) == platform::vbYes;
}

// After a box the tree may have been rebuilt: the node counts only when its key still
// names it with the same text.
platform::TreeNode StillThere(const platform::QtTreeView* tree, const QString& key, const QString& text) {
    if (tree == nullptr) return {};
    const platform::TreeNode node = tree->Find(key);
    return node && tree->Text(node) == text ? node : platform::TreeNode();
}

}  // namespace

void frmMain::mnuCatNew_Click() {
    frmCategory& dialog = frmCategory::Default();
    if (BringForwardIfOpen(dialog)) return;
    dialog.SetMode(0);
    ShowDialog(dialog, Window());
}

void frmMain::mnuCatEdit_Click() {
    frmOptionBar& pane = frmOptionBar::Default();
    const platform::TreeNode node = pane.SelectedCategory();
    if (!node) return;
    frmCategory& dialog = frmCategory::Default();
    if (BringForwardIfOpen(dialog)) return;
    dialog.SetMode(1);
    dialog.SetCategoryName(pane.Tree()->Text(node));
    ShowDialog(dialog, Window());
}

void frmMain::mnuCatDel_Click() {
    frmOptionBar& pane = frmOptionBar::Default();
    const platform::TreeNode node = pane.SelectedCategory();
    if (!node) return;
    const QString name = pane.Tree()->Text(node);
    const QString key = pane.Tree()->Key(node);
    const QString prompt = Lang().getMessages(QStringLiteral("MSG_DELETE1")) + name +
                           Lang().getMessages(QStringLiteral("MSG_DELETE2")) + QStringLiteral("\r\n\r\n") +
                           Lang().getMessages(QStringLiteral("MSG_DELETE3"));
    if (!Confirmed(prompt, Lang().getMessages(QStringLiteral("MSG_DELETE4")) + name)) return;
    if (!mFeedsDB::DeleteCategory(name)) return;
    if (const platform::TreeNode gone = StillThere(pane.Tree(), key, name)) {
        pane.Tree()->Remove(gone);
    } else {
        pane.LoadCategories();
    }
}

void frmMain::mnuCatRefresh_Click() { frmOptionBar::Default().Refresh(); }

void frmMain::mnuFeedsAdd_Click() {
    frmOptionBar& pane = frmOptionBar::Default();
    const platform::QtTreeView* tree = pane.Tree();
    if (tree == nullptr || tree->Count() == 0) return;
    frmAddFeed& dialog = frmAddFeed::Default();
    if (BringForwardIfOpen(dialog)) return;

    // The category to preselect: the selected category, or the selected feed's.
    QString category;
    FeedRecord feed;
    if (pane.SelectedFeed(feed)) {
        category = feed.Category;
    } else if (const platform::TreeNode node = pane.SelectedCategory()) {
        category = tree->Text(node);
    }
    dialog.iDisplayMode = 0;
    dialog.sFeedID.clear();
    dialog.sCategory = category;
    ShowDialog(dialog, Window());
}

void frmMain::mnuFeedsEdit_Click() {
    FeedRecord feed;
    if (!frmOptionBar::Default().SelectedFeed(feed)) return;
    frmAddFeed& dialog = frmAddFeed::Default();
    if (BringForwardIfOpen(dialog)) return;
    dialog.iDisplayMode = 1;
    dialog.sFeedID = feed.FeedID;
    dialog.sCategory = feed.Category;
    // Reaching the text boxes loads the dialog, in edit mode.
    dialog.txtChannel()->setText(feed.FeedCaption);
    dialog.txtURL()->setText(feed.FeedURL);
    ShowDialog(dialog, Window());
}

void frmMain::mnuFeedsDel_Click() {
    frmOptionBar& pane = frmOptionBar::Default();
    FeedRecord feed;
    if (!pane.SelectedFeed(feed)) return;
    if (!Confirmed(Lang().getMessages(QStringLiteral("MSG_DELETE5")),
                   Lang().getMessages(QStringLiteral("MSG_DELETE4")))) {
        return;
    }
    if (!mFeedsDB::DeleteFeed(feed)) return;
    if (const platform::TreeNode gone = StillThere(pane.Tree(), feed.FeedID, feed.FeedCaption)) {
        pane.Tree()->Remove(gone);
    } else {
        pane.LoadCategories();
    }
}
