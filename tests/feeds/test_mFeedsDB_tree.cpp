// LoadCategories into a real QTreeWidget and QComboBox, and the tree-view adapter's own
// rules (keys, per-node sorting, icons).
#include <QComboBox>
#include <QPixmap>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/platform/Errors.h"
#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"
#include "tests/support/TestSupport.h"

using platform::QtTreeView;
using platform::TreeNode;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// Relative path given to every folder helper in the fixture. The cases place their database here
// before calling LoadCategories, or leave it absent on purpose.
const QString kDb = QStringLiteral("program/feeds.fdb");

// One node as "key|text|image|selectedImage|tag", and its children below it, indented.
QStringList Dump(const QTreeWidgetItem* item, int depth = 0) {
    // Two spaces per level: the root has none, a category two, a feed four. A node without a tag
    // still gets its final bar, which is why the root reads "main|Subscribed Feeds|1|1|".
    const QString line = QString(depth * 2, QLatin1Char(' ')) +
                         QStringList({item->data(0, QtTreeView::KeyRole).toString(), item->text(0),
                                      item->data(0, QtTreeView::ImageRole).toString(),
                                      item->data(0, QtTreeView::SelectedImageRole).toString(),
                                      item->data(0, QtTreeView::TagRole).toString()})
                             .join(QLatin1Char('|'));
    QStringList out{line};
    // The walk lists a parent before its children, so one list comparison checks nesting and
    // sibling order as well as the values.
    for (int i = 0; i < item->childCount(); ++i) out += Dump(item->child(i), depth + 1);
    return out;
}

// Goes through all top-level items rather than just the first, so a second root would show up as
// an extra row.
QStringList Dump(const QTreeWidget& tree) {
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) out += Dump(tree.topLevelItem(i));
    return out;
}

QStringList Entries(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
    return out;
}

// googletest builds a new fixture for each case, so no nodes or files carry over. Members are
// destroyed in reverse order, the tree before the folder.
class LoadCategoriesTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    QTreeWidget tree;
};

}  // namespace

TEST_F(LoadCategoriesTest, BuildsTheTreeFromTheDatabase) {
    folder.CopyFixture(QStringLiteral("fdb_sample.fdb"), kDb);
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    // Categories in alphabetical order under the root, keyed by file position; feeds in
    // file order; elements other than "feed" skipped.
    EXPECT_EQ(Dump(tree), QStringList({
                              "main|Subscribed Feeds|1|1|",
                              "  cat_3|Empty|2|2|",
                              "  cat_1|News|2|2|",
                              "    33333333-3333-3333-3333-333333333333|Daily|3|3|https://daily.example/feed?a=1&b=2",
                              "  cat_2|podcasts|2|2|",
                              "    44444444-4444-4444-4444-444444444444|Talk Show|5|5|https://talk.example/pod",
                              "  cat_0|Tech|2|2|",
                              "    11111111-1111-1111-1111-111111111111|Zeta Blog|3|3|https://zeta.example/rss",
                              "    22222222-2222-2222-2222-222222222222|Alpha Atom|4|4|https://alpha.example/atom",
                          }));
    QtTreeView* view = QtTreeView::Of(&tree);
    const TreeNode root = view->Find(QStringLiteral("main"));
    // Sorting is set on the root alone. That is why "Empty" comes first although its key is cat_3,
    // while "Zeta Blog" stays ahead of "Alpha Atom" inside "Tech".
    EXPECT_TRUE(view->Sorted(root));
    EXPECT_TRUE(view->Expanded(root));
    for (const TreeNode& category : view->Children(root)) {
        EXPECT_FALSE(view->Sorted(category)) << view->Text(category).toStdString();
        EXPECT_FALSE(view->Expanded(category)) << view->Text(category).toStdString();
    }
    EXPECT_TRUE(view->SelectedNode().IsNull());
    EXPECT_EQ(tree.currentItem(), nullptr);
}

TEST_F(LoadCategoriesTest, MissingDatabaseShowsOnlyTheExpandedRoot) {
    // No fixture is copied first, so the load meets a folder without a database.
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    EXPECT_EQ(Dump(tree), QStringList({"main|Subscribed Feeds|1|1|"}));
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
    // The load leaves a new, empty database behind, ending in CRLF.
    EXPECT_EQ(folder.Read(kDb), QByteArray("<categories/>\r\n"));
}

TEST_F(LoadCategoriesTest, ReloadStartsAfreshWithCategoriesCollapsed) {
    folder.CopyFixture(QStringLiteral("fdb_sample.fdb"), kDb);
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    // Turns every expansion state around from what a load leaves, so the checks below cannot pass
    // on leftovers.
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
    root->setExpanded(false);
    tree.setCurrentItem(root->child(1));
    // The tree takes ownership of this item. It has no key, so the reload has to clear the whole
    // widget and not just the nodes it knows by key.
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"stray"}));

    // "Tech" is first in the file, so deleting it moves the others down by one: "News" from 1 to
    // 0, "podcasts" from 2 to 1, "Empty" from 3 to 2.
    ASSERT_TRUE(mFeedsDB::DeleteCategory(QStringLiteral("Tech")));
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    // Fetched again because the reload rebuilds the nodes, and the earlier pointer may refer to a
    // deleted item.
    root = tree.topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    for (int i = 0; i < root->childCount(); ++i) EXPECT_FALSE(root->child(i)->isExpanded());
    EXPECT_EQ(tree.currentItem(), nullptr);
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    // Keys follow the new file positions: "News" was cat_1 and is now cat_0.
    QtTreeView* view = QtTreeView::Of(&tree);
    EXPECT_EQ(view->Text(view->Find(QStringLiteral("cat_0"))), QStringLiteral("News"));
    // Three categories remain and take cat_0 to cat_2, so the old last key must be gone.
    EXPECT_TRUE(view->Find(QStringLiteral("cat_3")).IsNull());
}

TEST_F(LoadCategoriesTest, AFeedThatCannotBeShownStopsTheLoadKeepingWhatWasAdded) {
    folder.CopyFixture(QStringLiteral("fdb_bad_type.fdb"), kDb);
    // Has to exist before the load, so that it is in place when the message box is raised.
    MsgBoxRecorder boxes;
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, QStringLiteral("LoadCategories Function"));
    EXPECT_EQ(boxes.Last().Icon(), platform::vbCritical);
    EXPECT_TRUE(boxes.Last().prompt.startsWith(QLatin1String("Error on Line 0\r\n\r\n")));
    EXPECT_TRUE(boxes.Last().prompt.contains(QLatin1String("\"atom\""))) << boxes.Last().prompt.toStdString();
    // B2 leaves no half-made node; B3 and category C are never reached.
    EXPECT_EQ(Dump(tree), QStringList({
                              "main|Subscribed Feeds|1|1|",
                              "  cat_0|A|2|2|",
                              "    AAAAAAAA-0000-0000-0000-000000000001|A1|3|3|http://a.example/1",
                              "  cat_1|B|2|2|",
                              "    BBBBBBBB-0000-0000-0000-000000000001|B1|4|4|http://b.example/1",
                          }));
    // The error path has to release the database just as a completed load does.
    EXPECT_FALSE(mFeedsDB::IsDatabaseHeld());
}

TEST_F(LoadCategoriesTest, FeedValuesThatStopTheLoad) {
    // Each row pairs one feed element with text its error must contain. A missing attribute is
    // reported by name, and the bare element reports "name" although it lacks the others too.
    // 40000 is beyond the 16-bit limit of 32767, hence the overflow. The last two ids collide with
    // keys already in the tree: cat_0 belongs to the enclosing category and main to the root.
    const struct {
        const char* feed;
        const char* inDescription;
    } cases[] = {
        {"<feed name=\"F\" type=\"0\">http://x/</feed>", "\"id\""},
        {"<feed/>", "\"name\""},
        {"<feed name=\"F\" type=\"\" id=\"K\">http://x/</feed>", "not a number"},
        {"<feed name=\"F\" type=\"40000\" id=\"K\">http://x/</feed>", "Overflow"},
        {"<feed name=\"F\" type=\"0\" id=\"cat_0\">http://x/</feed>", "Key is not unique in collection"},
        {"<feed name=\"F\" type=\"0\" id=\"main\">http://x/</feed>", "Key is not unique in collection"},
    };
    for (const auto& c : cases) {
        folder.Write(kDb, QByteArray("<categories><category name=\"C\">") + c.feed + "</category></categories>");
        // A new recorder for each row, so the count of one covers this load only.
        MsgBoxRecorder boxes;
        mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
        ASSERT_EQ(boxes.Count(), 1) << c.feed;
        EXPECT_TRUE(boxes.Last().prompt.contains(QLatin1String(c.inDescription))) << boxes.Last().prompt.toStdString();
        // The root and category "C" remain. A higher count would mean a half-made feed node or
        // nodes left from the previous row.
        EXPECT_EQ(QtTreeView::Of(&tree)->Count(), 2) << c.feed;
    }
}

TEST_F(LoadCategoriesTest, TypesReadAsNumbers) {
    // The image is the type plus 3, after the text is read as a number and rounded with halves
    // going to the even neighbour: "2.5" becomes 2 and gives 5, "3.5" becomes 4 and gives 7.
    // Surrounding spaces are accepted, and "-3" gives 0.
    const struct {
        const char* type;
        int image;
    } cases[] = {{"0", 3}, {"2", 5}, {" 1 ", 4}, {"1.0", 4}, {"2.5", 5}, {"3.5", 7}, {"-3", 0}};
    for (const auto& c : cases) {
        folder.Write(kDb, QByteArray("<categories><category name=\"C\"><feed name=\"F\" type=\"") + c.type +
                              "\" id=\"K\">u</feed></category></categories>");
        mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
        QtTreeView* view = QtTreeView::Of(&tree);
        ASSERT_FALSE(view->Find(QStringLiteral("K")).IsNull()) << c.type;
        EXPECT_EQ(view->Image(view->Find(QStringLiteral("K"))), c.image) << c.type;
    }
}

TEST_F(LoadCategoriesTest, TwoFeedsWithOneIdStopAtTheSecond) {
    // Keys are unique across the whole tree, not per category, so "K" under "B" clashes with "K"
    // under "A". "Three" has a free key but comes after the failure.
    folder.Write(kDb, "<categories><category name=\"A\"><feed name=\"One\" type=\"0\" id=\"K\">u1</feed></category>"
                      "<category name=\"B\"><feed name=\"Two\" type=\"0\" id=\"K\">u2</feed>"
                      "<feed name=\"Three\" type=\"0\" id=\"L\">u3</feed></category></categories>");
    MsgBoxRecorder boxes;
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    ASSERT_EQ(boxes.Count(), 1);
    // "B" is present without children because a category node is added before its feeds are read.
    EXPECT_EQ(Dump(tree),
              QStringList({"main|Subscribed Feeds|1|1|", "  cat_0|A|2|2|", "    K|One|3|3|u1", "  cat_1|B|2|2|"}));
}

TEST_F(LoadCategoriesTest, UnreadableDatabaseLeavesOnlyTheRoot) {
    folder.CopyFixture(QStringLiteral("fdb_not_xml.fdb"), kDb);
    MsgBoxRecorder boxes;
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    ASSERT_EQ(boxes.Count(), 1);
    // This title differs from the "LoadCategories Function" one used for errors during the walk,
    // and the count of one shows that the failure is not reported a second time.
    EXPECT_EQ(boxes.Last().title, QStringLiteral("Invalid Database File Format!"));
    EXPECT_EQ(Dump(tree), QStringList({"main|Subscribed Feeds|1|1|"}));
}

TEST_F(LoadCategoriesTest, ComboBoxGetsTheNamesInFileOrder) {
    folder.CopyFixture(QStringLiteral("fdb_sample.fdb"), kDb);
    // Both modes are run because an editable box keeps its text in a line edit, apart from the
    // chosen entry.
    for (const bool editable : {false, true}) {
        QComboBox box;
        box.setEditable(editable);
        box.addItems({"stale 1", "stale 2"});
        box.setCurrentIndex(1);
        platform::QtComboList list(&box);
        // Qt selects the first entry when items are added to an empty combo box, so the load has
        // to end with the selection cleared. The names come in file order here, unlike the sorted
        // tree.
        mFeedsDB::LoadCategories(list);
        EXPECT_EQ(Entries(box), QStringList({"Tech", "News", "podcasts", "Empty"}));
        // Emptied, text included, and no entry chosen on the user's behalf.
        EXPECT_EQ(box.currentIndex(), -1);
        EXPECT_EQ(box.currentText(), QString());
    }
}

TEST_F(LoadCategoriesTest, ComboBoxKeepsTheNamesBeforeAFailure) {
    folder.CopyFixture(QStringLiteral("fdb_comment.fdb"), kDb);
    QComboBox box;
    MsgBoxRecorder boxes;
    platform::QtComboList list(&box);
    mFeedsDB::LoadCategories(list);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, QStringLiteral("LoadCategories Function"));
    // Names go into the box as the file is walked, so the one read before the failure stays.
    EXPECT_EQ(Entries(box), QStringList({"A"}));
}

TEST_F(LoadCategoriesTest, ATreeHandlerRunningDuringTheLoadCanUseTheDatabase) {
    // Widget signals fire while the load walks the file; a handler that opens the
    // database itself must neither disturb the walk nor see freed nodes.
    folder.CopyFixture(QStringLiteral("fdb_sample.fdb"), kDb);
    int calls = 0;
    // The lambda holds a reference to the local counter, while the connection lasts as long as the
    // tree's model. Rows may therefore be inserted only while this test body runs.
    QObject::connect(tree.model(), &QAbstractItemModel::rowsInserted, [&] {
        ++calls;
        EXPECT_TRUE(mFeedsDB::CategoryExists(QStringLiteral("Tech")));
    });
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    // One root, four categories and four feeds. One signal per node also shows that a sorted child
    // is inserted directly at its place, not added and then moved.
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(QtTreeView::Of(&tree)->Count(), 9);
}

// ---- The adapter ----

TEST(QtTreeViewTest, SortedNodesKeepChildrenInAlphabeticalOrderWithoutRegardToCase) {
    QTreeWidget tree;
    QtTreeView* view = QtTreeView::Of(&tree);
    EXPECT_EQ(QtTreeView::Of(&tree), view);  // one adapter per widget
    // An empty parent key makes a top-level node.
    const TreeNode root = view->Add({}, "r", "Root", 1, 1);
    view->Add("r", "b", "beta", 2, 2);
    view->Add("r", "a2", "Alpha", 2, 2);
    view->SetSorted(root, true);  // sorts what is there
    // The text doubles as the key, so "alpha" and "ALPHA" must count as different keys even though
    // sorting treats them as equal.
    for (const char* text : {"alpha", "Gamma", "delta", "ALPHA"}) view->Add("r", text, text, 2, 2);
    QStringList texts;
    for (const TreeNode& n : view->Children(root)) texts << view->Text(n);
    // Equal texts stay in the order they came.
    EXPECT_EQ(texts, QStringList({"Alpha", "alpha", "ALPHA", "beta", "delta", "Gamma"}));

    // A renamed child moves to its place; the nodes stay expanded and selected.
    const TreeNode beta = view->Find("b");
    view->Add("b", "child", "child", 3, 3);
    view->SetExpanded(beta, true);
    view->SetSelectedNode(beta);
    // "zulu" sorts after "Gamma", so the node goes from the middle to the end. Qt drops expansion
    // and selection when an item is taken out and put back, so a move has to preserve both.
    view->SetText(beta, QStringLiteral("zulu"));
    EXPECT_EQ(view->Children(root).last(), beta);
    EXPECT_TRUE(view->Expanded(beta));
    EXPECT_EQ(view->SelectedNode(), beta);

    // Children of an unsorted node stay in the order they came.
    const TreeNode plain = view->Add("r", "p", "plain", 2, 2);
    view->Add("p", "z", "z", 3, 3);
    view->Add("p", "y", "y", 3, 3);
    // "plain" sits under a sorted parent, yet sorting does not pass down to its own children.
    EXPECT_EQ(view->Text(view->Children(plain).first()), QStringLiteral("z"));
}

TEST(QtTreeViewTest, KeysAreUniqueAndParentsMustExist) {
    QTreeWidget tree;
    QtTreeView* view = QtTreeView::Of(&tree);
    view->Add({}, "main", "Root", 1, 1);
    // Runs the call and returns the number of the VbError it throws, or 0 if it throws nothing.
    // Other exception types pass through and fail the test.
    const auto number = [&](const std::function<void()>& f) -> long {
        try {
            f();
        } catch (const platform::VbError& e) {
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { view->Add("main", "main", "again", 2, 2); }), platform::kErrTreeKeyNotUnique);
    EXPECT_EQ(number([&] { view->Add("nowhere", "k", "k", 2, 2); }), platform::kErrTreeElementNotFound);
    // Neither refused Add left a node behind.
    EXPECT_EQ(view->Count(), 1);
    // Nodes without a key are allowed, any number of them.
    const TreeNode a = view->Add("main", {}, "a", 2, 2);
    view->Add("main", {}, "b", 2, 2);
    // Changing a key is held to the same uniqueness rule as adding a node.
    EXPECT_EQ(number([&] { view->SetKey(a, "main"); }), platform::kErrTreeKeyNotUnique);
    view->SetKey(a, "A");
    EXPECT_EQ(view->Find("A"), a);
    view->SetKey(a, "A2");
    // The old key stops resolving as soon as the node gets a new one.
    EXPECT_TRUE(view->Find("A").IsNull());
    EXPECT_EQ(view->Parent(a), view->Find("main"));
}

TEST(QtTreeViewTest, FollowsChangesMadeStraightOnTheWidget) {
    QTreeWidget tree;
    QtTreeView* view = QtTreeView::Of(&tree);
    view->Add({}, "main", "Root", 1, 1);
    const TreeNode gone = view->Add("main", "gone", "gone", 2, 2);
    view->Add("gone", "child", "child", 3, 3);
    // Removed through the widget: the adapter must not hand the deleted nodes out.
    delete QtTreeView::ItemOf(gone);
    EXPECT_TRUE(view->Find("gone").IsNull());
    // Deleting a QTreeWidgetItem deletes its children too, so the key of the nested node must
    // vanish along with its parent's.
    EXPECT_TRUE(view->Find("child").IsNull());
    view->Add("main", "gone", "back", 2, 2);  // the key is free again

    auto* item = new QTreeWidgetItem(QStringList{"made by hand"});
    // The key is stored in the item's own data, which lets Find locate a node that never went
    // through Add.
    item->setData(0, QtTreeView::KeyRole, QStringLiteral("hand"));
    tree.topLevelItem(0)->addChild(item);
    EXPECT_EQ(view->Find("hand"), QtTreeView::NodeOf(item));
    // Removes the whole subtree, including the item made by hand, so that pointer must not be used
    // afterwards.
    view->Remove(view->Find("main"));
    EXPECT_EQ(view->Count(), 0);
    EXPECT_TRUE(view->Find("hand").IsNull());
}

TEST(QtTreeViewTest, IconsComeFromTheProviderAndFollowTheSelection) {
    QTreeWidget tree;
    QtTreeView* view = QtTreeView::Of(&tree);
    const TreeNode node = view->Add({}, "k", "text", 3, 7);
    // Without a provider, a node keeps its image numbers but shows no icon.
    EXPECT_TRUE(tree.topLevelItem(0)->icon(0).isNull());
    QList<int> asked;
    view->SetIconProvider([&](int image) {
        asked << image;
        QPixmap pixmap(16, 16);
        pixmap.fill(QColor::fromRgb(image * 20, 0, 0));
        return QIcon(pixmap);
    });
    // Setting the provider refreshes existing nodes at once, and an unselected node asks only for
    // its normal image.
    EXPECT_EQ(asked, QList<int>({3}));
    view->SetSelectedNode(node);
    EXPECT_EQ(asked.last(), 7);
    // A null node clears the selection, which brings the normal image 3 back in place of 7.
    view->SetSelectedNode(TreeNode());
    EXPECT_EQ(asked.last(), 3);
    EXPECT_FALSE(tree.topLevelItem(0)->icon(0).isNull());
}
