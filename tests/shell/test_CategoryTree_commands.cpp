// The main window's commands on categories and feeds, driven through the real menus over
// a real Feeds Database: deleting with the confirmations of the language file, Refresh,
// and which category "Add New Feed" preselects.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "core/LanguageFile.h"
#include "shell/frmAddFeed.h"
#include "shell/frmCategory.h"
#include "tests/shell/SubscriptionFixture.h"
#include "tests/support/QtPrinters.h"

using platform::TreeNode;
using subscriptions::kAtomOne;
using subscriptions::kDaily;
using subscriptions::kGadgets;

namespace {

// Fixture for the menu commands. A test loads the main window, selects a node, queues the answer
// for the next message box and fires a menu item by name. It then compares the recorded boxes, the
// text of the Feeds Database and the tree, so a command that changes one of them but not the
// others is noticed.
class FeedManagerCommands : public subscriptions::SubscriptionTest {
protected:
    // Settles after the trigger, so callers can check the result straight away. The ASSERT leaves
    // just this helper: a wrong item name is recorded as a failure, but the calling test carries
    // on with its next line.
    void Trigger(frmMain& main, const char* item) {
        QAction* action = main.MenuItem(QLatin1String(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
        Settle();
    }
};

// Runs the command twice on one selection, first answered No, then Yes. The tree is not selected
// again in between, so the test also relies on No leaving "Tech" selected.
TEST_F(FeedManagerCommands, DeleteCategoryAsksWithTheLanguageFileTextsThenRemovesIt) {
    frmMain& main = LoadMain();
    // A Feed Data file of one of its feeds stays on disk.
    Write("Data/" + kGadgets + ".fdb", "<data/>");

    Select(Category("Tech"));
    // The answer has to be queued before the command, because the box is asked and answered while
    // Trigger() is still running.
    boxes_->Answer(platform::vbNo);
    Trigger(main, "mnuCatDel");
    ASSERT_EQ(boxes_->Count(), 1);
    const platform::MsgBoxRequest& box = boxes_->Last();
    EXPECT_EQ(box.prompt, "You are attempting to delete the Tech category. All feeds subscribed under this category "
                          "will be deleted.\r\n\r\nContinue?");
    EXPECT_EQ(box.title, "Delete Tech");
    EXPECT_EQ(box.Buttons(), platform::vbYesNo);
    EXPECT_EQ(box.Icon(), platform::vbQuestion);
    // After No the file must match the starting database in full, not merely still hold the
    // category.
    EXPECT_EQ(Database(), subscriptions::kDatabase);
    EXPECT_TRUE(Category("Tech"));

    boxes_->Answer(platform::vbYes);
    Trigger(main, "mnuCatDel");
    EXPECT_EQ(boxes_->Count(), 2);
    // Searches the whole file, so this works as long as no other category or feed there has "Tech"
    // in its text.
    EXPECT_FALSE(Database().contains("Tech"));
    EXPECT_FALSE(Category("Tech"));
    EXPECT_FALSE(Node(kGadgets));
    EXPECT_EQ(Children(Node("main")), QStringList({"Empty", "News"}));
    // Deleting a category leaves the stored items of its feeds on disk, whereas deleting a single
    // feed removes its file, as DeleteFeedAsksThenRemovesItAndItsStoredItems expects.
    EXPECT_TRUE(QFileInfo::exists(File("Data/" + kGadgets + ".fdb")));
}

TEST_F(FeedManagerCommands, DeleteConfirmationsComeInTheUsersLanguage) {
    // The language file and the user's language are put in place before LoadMain(), so the window
    // starts with both.
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("Deutsch"));
    frmMain& main = LoadMain();
    QString text;
    QStringList items;
    ASSERT_TRUE(LanguageFile::Read(File("Localization.txt"), text));
    ASSERT_TRUE(LanguageFile::FindItems(text, "Deutsch", items));
    // Looks up the expected texts in the same file the window uses, so the test holds no
    // translations and survives a rewording of them.
    auto item = [&](const char* key) {
        QString value;
        LanguageFile::FindItem(items, key, value);
        return value;
    };
    Select(Category("News"));
    boxes_->Answer(platform::vbNo);
    Trigger(main, "mnuCatDel");
    ASSERT_EQ(boxes_->Count(), 1);
    // The prompt is built from three items: the first two enclose the category name, and the third
    // follows after an empty line. The title puts the name after a fourth item.
    EXPECT_EQ(boxes_->Last().prompt,
              item("MSG_DELETE1") + "News" + item("MSG_DELETE2") + "\r\n\r\n" + item("MSG_DELETE3"));
    EXPECT_EQ(boxes_->Last().title, item("MSG_DELETE4") + "News");
    // Guards the comparisons above, which would also hold if the German section merely repeated
    // the English text.
    EXPECT_NE(boxes_->Last().title, "Delete News");
}

TEST_F(FeedManagerCommands, CategoryCommandsIgnoreTheRootAndFeeds) {
    frmMain& main = LoadMain();
    // The root and a feed can both be selected but are not categories, so neither command may act
    // on them.
    for (TreeNode node : {Node("main"), Node(kDaily)}) {
        Select(node);
        Trigger(main, "mnuCatDel");
        Trigger(main, "mnuCatEdit");
    }
    // An empty node clears the selection, the third state in which the commands have nothing to
    // work on.
    Tree().SetSelectedNode({});
    Trigger(main, "mnuCatDel");
    Trigger(main, "mnuCatEdit");
    EXPECT_EQ(boxes_->Count(), 0);
    // The edit command would show itself by loading this dialog, the delete command by asking a
    // box.
    EXPECT_FALSE(frmCategory::Default().IsLoaded());
    EXPECT_EQ(Database(), subscriptions::kDatabase);
}

TEST_F(FeedManagerCommands, ACategoryTheDatabaseNoLongerHasStaysInTheTree) {
    frmMain& main = LoadMain();
    // Replaced after the tree was filled, so the tree still shows "News" while the file has no
    // categories left.
    Write("feeds.fdb", "<categories/>");
    Select(Category("News"));
    boxes_->Answer(platform::vbYes);
    Trigger(main, "mnuCatDel");
    // The one box is the confirmation. The deletion that then finds nothing in the file adds no
    // message of its own, and the node is kept.
    EXPECT_EQ(boxes_->Count(), 1);
    EXPECT_TRUE(Category("News"));
}

TEST_F(FeedManagerCommands, DeleteFeedAsksThenRemovesItAndItsStoredItems) {
    frmMain& main = LoadMain();
    Write("Data/" + kAtomOne + ".fdb", "<data/>");
    Select(Node(kAtomOne));
    boxes_->Answer(platform::vbNo);
    Trigger(main, "mnuFeedsDel");
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().prompt, "Are you sure you want to delete the selected item?");
    // The title ends in a blank with no name after it, unlike the category's "Delete Tech".
    EXPECT_EQ(boxes_->Last().title, "Delete ");
    EXPECT_EQ(boxes_->Last().Buttons(), platform::vbYesNo);
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbQuestion);
    EXPECT_EQ(Database(), subscriptions::kDatabase);
    EXPECT_TRUE(Node(kAtomOne));

    boxes_->Answer(platform::vbYes);
    Trigger(main, "mnuFeedsDel");
    EXPECT_EQ(boxes_->Count(), 2);
    // Looks for the feed's id rather than its title, and the next check makes sure its neighbour
    // in "News" was not removed along with it.
    EXPECT_FALSE(Database().contains(kAtomOne.toUtf8()));
    EXPECT_TRUE(Database().contains(kDaily.toUtf8()));
    EXPECT_FALSE(Node(kAtomOne));
    EXPECT_EQ(Children(Category("News")), QStringList({"Daily"}));
    EXPECT_FALSE(QFileInfo::exists(File("Data/" + kAtomOne + ".fdb")));
}

TEST_F(FeedManagerCommands, RefreshReloadsTheTreeKeepingTheSelectedNode) {
    frmMain& main = LoadMain();
    // Another category comes first in the file: every category's position shifts.
    const QByteArray shifted =
        QByteArray(subscriptions::kDatabase).replace("<categories>", "<categories><category name=\"Arts\"/>");
    // The nodes are given as functions because Refresh reloads the tree: expected() has to look
    // its node up after the reload, not when the table is built.
    struct Case {
        const char* what;
        std::function<TreeNode()> select;
        std::function<TreeNode()> expected;
    };
    const Case cases[] = {
        {"a feed", [&] { return Node(kGadgets); }, [&] { return Node(kGadgets); }},
        {"a category", [&] { return Category("Tech"); }, [&] { return Category("Tech"); }},
        {"the root", [&] { return Node("main"); }, [&] { return Node("main"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings file and tree back to the unshifted state. Without this the second case would
        // start with "Arts" already present, and its refresh would shift nothing.
        Write("feeds.fdb", subscriptions::kDatabase);
        Trigger(main, "mnuCatRefresh");
        Select(c.select());
        Write("feeds.fdb", shifted);
        Trigger(main, "mnuCatRefresh");
        EXPECT_TRUE(Category("Arts"));
        // With "Arts" in front, each old category moves down one place, so a selection restored by
        // position would land on the wrong category.
        EXPECT_EQ(Tree().SelectedNode(), c.expected());
        // An item inside a closed branch has no valid rectangle, so this also requires the
        // branches above the selected node to be open.
        EXPECT_TRUE(TreeWidget()->visualItemRect(platform::QtTreeView::ItemOf(c.expected())).isValid());
    }
    // The category keys follow the file again.
    EXPECT_EQ(Tree().Key(Category("Arts")), "cat_0");
    // "Tech" is second in the original file, at index 1. "Arts" takes index 0 and pushes it to 2.
    EXPECT_EQ(Tree().Key(Category("Tech")), "cat_2");

    // A node the file no longer has leaves nothing selected; open categories stay open.
    Select(Node(kDaily));
    Tree().SetExpanded(Category("Tech"), true);
    // Only the id of the feed changes, its title stays. Refresh must therefore treat it as gone,
    // which shows that feeds are found again by id.
    Write("feeds.fdb",
          QByteArray(subscriptions::kDatabase).replace(kDaily.toUtf8(), "99999999-9999-9999-9999-999999999999"));
    main.mnuCatRefresh_Click();
    EXPECT_FALSE(Tree().SelectedNode());
    EXPECT_TRUE(Tree().Expanded(Category("News")));
    EXPECT_TRUE(Tree().Expanded(Category("Tech")));
    // A category that was closed stays closed, so Refresh restores the open ones instead of
    // opening them all.
    EXPECT_FALSE(Tree().Expanded(Category("Empty")));
    EXPECT_EQ(boxes_->Count(), 0);
}

TEST_F(FeedManagerCommands, AddNewFeedPreselectsTheCategoryOfTheSelection) {
    frmMain& main = LoadMain();
    struct Case {
        const char* what;
        std::function<void()> select;
        const char* command;
        QString category;
    };
    const Case cases[] = {
        {"a feed: its category", [&] { Select(Node(kGadgets)); }, "mnuFeedsAdd", "Tech"},
        {"a category: itself", [&] { Select(Category("Empty")); }, "mnuCatNewFeed", "Empty"},
        {"the root: none", [&] { Select(Node("main")); }, "mnuCatNewFeed", ""},
        {"nothing: none", [&] { Tree().SetSelectedNode({}); }, "mnuCatNewFeed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        // The same default dialog serves all cases. It is given an edit mode and a feed id
        // beforehand, and the command has to reset both, to 0 and to an empty id.
        frmAddFeed& dialog = frmAddFeed::Default();
        dialog.iDisplayMode = 1;  // left over from an edit
        dialog.sFeedID = kDaily;
        QString shown, caption;
        bool enabled = false;
        // Registered before the command that shows the dialog. The callback copies what it sees
        // into locals, because Cancel unloads the dialog and its controls can't be read after
        // Trigger().
        const auto answer = WhenShown(dialog, [&] {
            shown = dialog.cmbCategories()->currentText();
            caption = dialog.Caption();
            enabled = dialog.cmbCategories()->isEnabled();
            EXPECT_EQ(dialog.Window()->parentWidget(), main.Window());
            dialog.btnCancel_Click();
        });
        // Enabled by hand, so the case does not depend on the state in which the selection left
        // the menu item.
        main.MenuItem(QLatin1String(c.command))->setEnabled(true);
        Trigger(main, c.command);
        EXPECT_EQ(dialog.iDisplayMode, 0);
        EXPECT_EQ(dialog.sFeedID, "");
        // The field outlives the unload and is compared with what the combo box showed, so the
        // preselection has to reach both.
        EXPECT_EQ(dialog.sCategory, c.category);
        EXPECT_EQ(shown, c.category);
        EXPECT_EQ(caption, "Add New Feed ...");
        EXPECT_TRUE(enabled);
        EXPECT_FALSE(dialog.IsLoaded());
    }
}

TEST_F(FeedManagerCommands, TheTrayAndTheToolbarOpenTheDialogs) {
    frmMain& main = LoadMain();
    Select(Category("News"));
    // Both flags start as false, so a dialog that never appears fails the test even though its
    // callback never ran.
    bool feedDialog = false, categoryDialog = false;
    const auto feedAnswer = WhenShown(frmAddFeed::Default(), [&] {
        feedDialog = true;
        frmAddFeed::Default().btnCancel_Click();
    });
    main.HandleSystrayMenu("add_feed");
    Settle();
    const auto categoryAnswer = WhenShown(frmCategory::Default(), [&] {
        // True only when the name box is empty: the button must start a new category although
        // "News" is selected and could have been taken for editing.
        categoryDialog = frmCategory::Default().txtCategoryName()->text().isEmpty();
        frmCategory::Default().btnCancel_Click();
    });
    qobject_cast<QAbstractButton*>(main.FindControl("cmdAddCat")->object)->click();
    Settle();
    EXPECT_TRUE(feedDialog);
    EXPECT_TRUE(categoryDialog);
    EXPECT_EQ(boxes_->Count(), 0);
}

}  // namespace
