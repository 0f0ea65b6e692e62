// The category tree's interactions in the docked option pane, over a real Feeds Database:
// the picture of every kind of node, renaming in place with F2, the context menus, the
// "Add New Feed" switch, and moving a feed to another category by drag and drop.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "feeds/mFeedsDB.h"
#include "tests/shell/SubscriptionFixture.h"
#include "tests/support/QtPrinters.h"

using platform::TreeNode;
using subscriptions::kAtomOne;
using subscriptions::kDaily;
using subscriptions::kGadgets;

namespace {

// Plays the user's keys, clicks and drags as Qt events on the tree widget and its viewport, then
// checks three things against each other: the nodes, the recorded message boxes and the bytes of
// feeds.fdb. LoadMain fills the tree from that file, so a test that writes its own database does
// it before loading, while a test that writes afterwards gets a tree and a file that disagree. The
// drag helpers build on one another: StartDrag makes the data, DropAllowedAt enters and moves with
// it, and DropAt drops only where that move was accepted.
class CategoryTree : public subscriptions::SubscriptionTest {
protected:
    // Renames the node as a user does: F2, type, Enter.
    void RenameInPlace(TreeNode node, const QString& text) {
        // F2 edits the selected node, so the selection comes first; it also opens the category of
        // a feed, without which the row would not be visible.
        Select(node);
        TreeWidget()->setFocus();
        // The release alone is enough: the tree opens its editor when F2 goes up, so no press is
        // sent.
        QTest::keyRelease(TreeWidget(), Qt::Key_F2);
        QLineEdit* editor = Editor();
        // A failed ASSERT returns from this helper only, so the calling test still runs its own
        // checks afterwards.
        ASSERT_NE(editor, nullptr) << "no editor opened";
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Queued work has to run before the caller looks at the tree, the boxes or the file.
        Settle();
    }

    QLineEdit* Editor() const {
        // The in-place editor is a child of the viewport. An editor that was closed can linger
        // there hidden until Qt deletes it, so only a visible one counts as an open edit; null
        // means that none is open.
        for (QLineEdit* edit : TreeWidget()->viewport()->findChildren<QLineEdit*>()) {
            if (edit->isVisible()) return edit;
        }
        return nullptr;
    }

    // Takes viewport coordinates, as PosOf returns them; both halves of the click go to the
    // viewport because that is the widget that receives the mouse in an item view.
    void RightClick(const QPoint& pos) {
        QTest::mousePress(TreeWidget()->viewport(), Qt::RightButton, Qt::NoModifier, pos);
        QTest::mouseRelease(TreeWidget()->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    }

    static QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // Hides the menu without triggering an action. A popup left open would be taken by the next
    // OpenMenu for the result of the next click.
    static void CloseMenu() {
        if (QMenu* menu = OpenMenu()) menu->hide();
        Settle();
    }

    // A drag of the node's feed, as the tree starts it.
    QMimeData* StartDrag(TreeNode feed) {
        // The start handler is given no node and works from the selection, so the feed must be
        // selected before the call.
        Select(feed);
        // Passed by reference: the handler leaves the 2 for a feed and sets 0 for a node that
        // cannot be dragged. It also fills DraggedFeed().
        int effects = 2;
        frmOptionBar::Default().tvCategories_OLEStartDrag(effects);
        EXPECT_EQ(effects, 2);
        // The caller owns the data, since a drag or drop event only points to it, and must keep it
        // until the last event was sent. The payload is the node's key, which for a feed is its
        // id.
        auto* data = new QMimeData;
        data->setData(frmOptionBar::FeedMimeType(), Tree().Key(feed).toUtf8());
        return data;
    }

    // The drag enters the tree at pos, as it does before it moves or drops there.
    void Enter(const QMimeData* data, const QPoint& pos) {
        QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(TreeWidget()->viewport(), &enter);
    }

    // The effect the tree shows when the drag moves over pos.
    bool DropAllowedAt(const QMimeData* data, const QPoint& pos) {
        Enter(data, pos);
        QDragMoveEvent move(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        // Clears the accepted flag first, so that a true result can come only from the tree
        // accepting this very move.
        move.ignore();
        QCoreApplication::sendEvent(TreeWidget()->viewport(), &move);
        // Accepting is not enough: the action must still be a move, the one the drag offers.
        return move.isAccepted() && move.dropAction() == Qt::MoveAction;
    }

    void DropAt(const QMimeData* data, const QPoint& pos) {
        // Sends the enter and the move that come before a real drop. Where the tree refuses the
        // move, the test fails here and no drop is sent.
        ASSERT_TRUE(DropAllowedAt(data, pos));
        QDropEvent drop(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(TreeWidget()->viewport(), &drop);
        Settle();
    }

    // Answers from the tree, not from the file. The node is looked up by key on every call because
    // a drop rebuilds the tree; an id that is not in the tree gives an empty string.
    QString CategoryOf(const QString& feedID) const {
        const TreeNode node = Node(feedID);
        return node ? Tree().Text(Tree().Parent(node)) : QString();
    }
};

// ---- How the nodes look -----------------------------------------------------------------

// The pictures delivered for one image number, 16 and 32 pixels, as the screen shows them.
QList<QImage> Pictures(const QIcon& icon) {
    QList<QImage> out;
    // Both sizes are compared because an icon may return a smaller pixmap than asked for: one that
    // held only the 16 pixel picture would fail at 32.
    for (const int size : {16, 32}) {
        // Both sides are brought to the same format, so that comparing two images compares their
        // pixels and not how each was stored.
        out << icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return out;
}

QList<QImage> DeliveredPictures(int image) {
    QList<QImage> out;
    for (const int size : {16, 32}) {
        const QImage picture(QStringLiteral(":/shell/tree/%1_%2.png").arg(image).arg(size));
        // Without this check a missing picture could pass unseen, as a null image here equals the
        // null image of an empty icon.
        EXPECT_FALSE(picture.isNull()) << "no picture " << image << " of " << size;
        out << picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return out;
}

TEST_F(CategoryTree, EveryKindOfNodeShowsItsPictureSelectedOrNot) {
    // A feed type beyond the three known ones has no picture.
    Write("feeds.fdb",
          "<categories><category name=\"News\">"
          "<feed name=\"Rss\" type=\"0\" id=\"aaaaaaaa-0000-0000-0000-000000000000\">http://a.example/</feed>"
          "<feed name=\"Atom\" type=\"1\" id=\"bbbbbbbb-0000-0000-0000-000000000000\">http://b.example/</feed>"
          "<feed name=\"Pod\" type=\"2\" id=\"cccccccc-0000-0000-0000-000000000000\">http://c.example/</feed>"
          "<feed name=\"Odd\" type=\"7\" id=\"dddddddd-0000-0000-0000-000000000000\">http://d.example/</feed>"
          "</category><category name=\"Tech\"/></categories>");
    LoadMain();
    struct Case {
        const char* what;
        QString key;
        int image;  // 0: no picture
    };
    // The root's key is "main", a feed's key is its id, and categories are numbered from zero:
    // News is cat_0 and Tech is cat_1.
    const Case cases[] = {
        {"root", "main", 1},
        {"category", "cat_0", 2},
        {"empty category", "cat_1", 2},
        {"RSS feed", "aaaaaaaa-0000-0000-0000-000000000000", 3},
        {"ATOM feed", "bbbbbbbb-0000-0000-0000-000000000000", 4},
        {"podcast", "cccccccc-0000-0000-0000-000000000000", 5},
        {"unknown type", "dddddddd-0000-0000-0000-000000000000", 0},
    };
    // Looks at the icon the item really carries, whereas the loop below also checks the image
    // number the tree reports for it.
    const auto shows = [this](const TreeNode& node, int image) {
        const QIcon icon = platform::QtTreeView::ItemOf(node)->icon(0);
        if (image == 0) {
            EXPECT_TRUE(icon.isNull());
        } else {
            EXPECT_EQ(Pictures(icon), DeliveredPictures(image));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TreeNode node = Node(c.key);
        ASSERT_TRUE(node);
        // The number is the feed type plus 3: types 0, 1 and 2 give 3, 4 and 5. Type 7 gives 10,
        // for which there is no picture, so the node reports 10 while its icon stays empty.
        EXPECT_EQ(Tree().Image(node), c.image == 0 ? 10 : c.image);
        EXPECT_EQ(Tree().SelectedImage(node), Tree().Image(node));
        shows(node, c.image);
        // Checked once more while selected: with both image numbers equal, the selection must not
        // change the picture.
        Select(node);
        shows(node, c.image);
    }

    // A selected image of its own shows while the node is selected, and only then.
    const TreeNode feed = Node("bbbbbbbb-0000-0000-0000-000000000000");
    // Image 2 is the category's picture, borrowed because it differs from the feed's own 4. The
    // feed is not selected at this point, so it must go on showing 4.
    Tree().SetSelectedImage(feed, 2);
    shows(feed, 4);
    Select(feed);
    shows(feed, 2);
    Select(Node("main"));
    shows(feed, 4);
    shows(Node("main"), 1);
}

// ---- Renaming in place -------------------------------------------------------------------

TEST_F(CategoryTree, RenameRulesInOrder) {
    struct Case {
        const char* what;
        QString key;  // empty: the category named below
        const char* category;
        const char* newText;
        const char* box;        // the box shown, or ""
        const char* shownText;  // the node's text afterwards
    };
    // Every row is a rename that must change nothing. Names are compared without regard to case,
    // so "NEWS" counts as unchanged and "tech" clashes with Tech. A feed may not take a category's
    // name either, which is why "EMPTY" is refused for Daily.
    const Case cases[] = {
        {"blank", {}, "News", "   ", "", "News"},
        {"same name in other case", {}, "News", "NEWS", "", "News"},
        {"name of another category", {}, "News", "tech", "Category Exists!", "News"},
        {"feed named as a category", kDaily, "", "EMPTY", "Category Exists!", "Daily"},
        {"feed with its own name in other case", kDaily, "", "DAILY", "", "Daily"},
    };
    // One load serves all the rows, since each must leave the tree and the file as it found them.
    LoadMain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that the titles compared below belong to this rename alone.
        boxes_->Clear();
        const QByteArray before = Database();
        const TreeNode node = c.key.isEmpty() ? Category(c.category) : Node(c.key);
        ASSERT_TRUE(node);
        RenameInPlace(node, c.newText);
        EXPECT_EQ(BoxTitles(), c.box[0] ? QStringList{c.box} : QStringList{});
        EXPECT_EQ(Database(), before);
        EXPECT_EQ(Tree().Text(node), c.shownText);
    }
    EXPECT_EQ(boxes_->Count(), 0);
}

TEST_F(CategoryTree, RenamingACategoryWritesTheDatabaseThenTheTree) {
    LoadMain();
    RenameInPlace(Category("News"), " World News");
    EXPECT_EQ(boxes_->Count(), 0);
    // Stored exactly as typed; the feeds stay with it.
    EXPECT_TRUE(Database().startsWith("<categories><category name=\" World News\"><feed name=\"Daily\""));
    const TreeNode renamed = Category(" World News");
    ASSERT_TRUE(renamed);
    // Feeds keep their order in the file, Daily before Atom One, unlike the categories under the
    // root.
    EXPECT_EQ(Children(renamed), QStringList({"Daily", "Atom One"}));
    // The root keeps its categories in alphabetical order.
    EXPECT_EQ(Children(Node("main")), QStringList({" World News", "Empty", "Tech"}));
}

TEST_F(CategoryTree, RenamingAFeedRewritesItInPlace) {
    LoadMain();
    RenameInPlace(Node(kAtomOne), "Atom Two");
    EXPECT_EQ(boxes_->Count(), 0);
    // The text runs from Daily to the closing tag, so it also proves that the renamed feed kept
    // its place, type, id and URL.
    EXPECT_TRUE(Database().contains("<feed name=\"Daily\" type=\"0\" id=\"" + kDaily.toUtf8() +
                                    "\">http://daily.example/rss</feed><feed name=\"Atom Two\" type=\"1\" id=\"" +
                                    kAtomOne.toUtf8() + "\">http://atom.example/feed</feed></category>"));
    EXPECT_EQ(Tree().Text(Node(kAtomOne)), "Atom Two");
}

TEST_F(CategoryTree, ACategoryGoneFromTheDatabaseIsReportedAndKeepsItsName) {
    LoadMain();
    // Another program renamed it meanwhile.
    Write("feeds.fdb", QByteArray(subscriptions::kDatabase).replace("\"News\"", "\"Elsewhere\""));
    // Taken after the file was changed, so the comparison below shows that the failed rename wrote
    // nothing to the changed file.
    const QByteArray before = Database();
    // The tree still says News from the load while the file now says Elsewhere, so the category to
    // rename cannot be found there.
    RenameInPlace(Category("News"), "World");
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().title, "Alert!");
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbExclamation);
    EXPECT_EQ(boxes_->Last().prompt, "Application failed to access Category named \"News\" in database. Edit operation "
                                     "failed. Please Refresh Category tree and try again ...");
    EXPECT_EQ(Database(), before);
    EXPECT_TRUE(Category("News"));
}

TEST_F(CategoryTree, AFeedThatCannotBeRewrittenKeepsItsName) {
    LoadMain();
    Write("feeds.fdb",
          QByteArray(subscriptions::kDatabase).replace(kDaily.toUtf8(), "99999999-9999-9999-9999-999999999999"));
    const QByteArray before = Database();
    // The file still has a feed called Daily at the same URL, but under another id, and the id is
    // what ties a node to its entry. Unlike a missing category, this fails without a message box.
    RenameInPlace(Node(kDaily), "Morning");
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_EQ(Database(), before);
    EXPECT_EQ(Tree().Text(Node(kDaily)), "Daily");
}

TEST_F(CategoryTree, F2StartsNoEditOnTheRootAndEscapeKeepsTheName) {
    LoadMain();
    Select(Node("main"));
    TreeWidget()->setFocus();
    QTest::keyRelease(TreeWidget(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_FALSE(frmOptionBar::Default().EditingNode());

    // Other keys start nothing either; F2 does, and Escape ends the edit unsaved.
    const QByteArray before = Database();
    Select(Category("Tech"));
    // Sent on a category, which can be renamed, so it is the key and not the node that keeps the
    // editor closed.
    QTest::keyRelease(TreeWidget(), Qt::Key_F3);
    EXPECT_EQ(Editor(), nullptr);
    QTest::keyRelease(TreeWidget(), Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Tech");
    editor->setText("Science");
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
    // The typed "Science" is dropped: the node is still found under its old name.
    EXPECT_EQ(Tree().Text(Category("Tech")), "Tech");
    EXPECT_EQ(Database(), before);
    EXPECT_FALSE(frmOptionBar::Default().EditingNode());
}

TEST_F(CategoryTree, AnEditEndedByClickingAnotherNodeRenamesTheEditedNode) {
    LoadMain();
    Select(Category("Tech"));
    TreeWidget()->setFocus();
    QTest::keyRelease(TreeWidget(), Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->setText("Science");
    // The click selects another node before the edit's rules run.
    const QPoint other = TreeWidget()->visualItemRect(platform::QtTreeView::ItemOf(Category("Empty"))).center();
    // The row was measured without PosOf, which would reveal and so select Empty, moving the
    // selection before the click under test.
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, other);
    Settle();
    // The new name must go to the node whose edit was open, not to the one selected by the time
    // the rules run; Empty therefore keeps its name in the tree and in the file.
    EXPECT_TRUE(Category("Science"));
    EXPECT_TRUE(Category("Empty"));
    EXPECT_TRUE(Database().contains("<category name=\"Science\"><feed name=\"Gadgets\""));
    EXPECT_TRUE(Database().contains("<category name=\"Empty\"/>"));
}

// ---- Mouse ----------------------------------------------------------------------------------

TEST_F(CategoryTree, RightClickPopsUpTheMenuOfTheNodeUnderThePointer) {
    frmMain& main = LoadMain();
    struct Case {
        const char* what;
        TreeNode node;
        const char* menu;  // "" for none
    };
    const Case cases[] = {
        {"feed", Node(kGadgets), "mnuFeeds"},
        {"category", Category("News"), "mnuCat"},
        {"root", Node("main"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // PosOf selects the node it measures, so the selection is moved back to the root before
        // the click. Otherwise the check after the click would hold even if the right button
        // selected nothing.
        const QPoint pos = PosOf(c.node);
        Select(Node("main"));
        RightClick(pos);
        // The right button selected the node first.
        EXPECT_EQ(Tree().SelectedNode(), c.node);
        QMenu* menu = OpenMenu();
        if (c.menu[0] == 0) {
            EXPECT_EQ(menu, nullptr);
        } else {
            EXPECT_EQ(menu, main.Menu(c.menu));
        }
        CloseMenu();
    }
    // Checking is the default action of the feed menu; the category menu has none.
    EXPECT_EQ(main.Menu("mnuFeeds")->defaultAction(), main.MenuItem("mnuFeedsCheck"));
    EXPECT_EQ(main.Menu("mnuCat")->defaultAction(), nullptr);

    // Below the last node the selection stays, and so does its menu.
    Select(Node(kDaily));
    // Five pixels from the left edge and three above the bottom: in a viewport 400 pixels high
    // this is (5, 397), below the few rows of this tree.
    RightClick(QPoint(5, TreeWidget()->viewport()->height() - 3));
    EXPECT_EQ(Tree().SelectedNode(), Node(kDaily));
    EXPECT_EQ(OpenMenu(), main.Menu("mnuFeeds"));
    CloseMenu();

    // The left button selects but pops up nothing.
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, PosOf(Category("Tech")));
    EXPECT_EQ(Tree().SelectedNode(), Category("Tech"));
    EXPECT_EQ(OpenMenu(), nullptr);
}

TEST_F(CategoryTree, AClickEnablesAddNewFeedExactlyOffTheRoot) {
    frmMain& main = LoadMain();
    QAction* add = main.MenuItem("mnuCatNewFeed");
    // All three points are measured before the first click, because PosOf changes the selection
    // itself.
    const QPoint root = PosOf(Node("main"));
    const QPoint category = PosOf(Category("Empty"));
    const QPoint feed = PosOf(Node(kGadgets));
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, root);
    EXPECT_FALSE(add->isEnabled());
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, category);
    EXPECT_TRUE(add->isEnabled());
    // Going back to the root switches the action off again, so that the feed's click has to enable
    // it by itself.
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, root);
    EXPECT_FALSE(add->isEnabled());
    QTest::mouseClick(TreeWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, feed);
    EXPECT_TRUE(add->isEnabled());
}

// ---- Drag and drop ---------------------------------------------------------------------------

TEST_F(CategoryTree, OnlyFeedsCanBeDragged) {
    LoadMain();
    for (TreeNode node : {Node("main"), Category("News")}) {
        Select(node);
        int effects = 2;
        frmOptionBar::Default().tvCategories_OLEStartDrag(effects);
        // Zero tells the drag that no effect is allowed, so it does not start.
        EXPECT_EQ(effects, 0);
    }
    Select(Node(kAtomOne));
    int effects = 2;
    frmOptionBar::Default().tvCategories_OLEStartDrag(effects);
    EXPECT_EQ(effects, 2);
    // The record describes the feed as it was when the drag began, including the category it comes
    // from.
    const FeedRecord& dragged = frmOptionBar::Default().DraggedFeed();
    EXPECT_EQ(dragged.Category, "News");
    EXPECT_EQ(dragged.FeedID, kAtomOne);
    EXPECT_EQ(dragged.FeedURL, "http://atom.example/feed");
    EXPECT_EQ(dragged.FeedCaption, "Atom One");
}

TEST_F(CategoryTree, ADragShowsADropOnlyOverACategory) {
    LoadMain();
    std::unique_ptr<QMimeData> data(StartDrag(Node(kDaily)));
    Select(Category("Tech"));  // opens it, so its feed can be hovered
    EXPECT_FALSE(DropAllowedAt(data.get(), PosOf(Node(kGadgets))));
    EXPECT_FALSE(DropAllowedAt(data.get(), PosOf(Node("main"))));
    const QPoint empty = PosOf(Category("Empty"));
    // PosOf has just selected Empty; moving to the root lets the check below show that hovering
    // selected it again.
    Select(Node("main"));
    EXPECT_TRUE(DropAllowedAt(data.get(), empty));
    // Hovering a category selects it.
    EXPECT_EQ(Tree().SelectedNode(), Category("Empty"));

    // Data of another drag (text from elsewhere) is refused everywhere.
    QMimeData text;
    text.setText("http://daily.example/rss");
    // The same spot accepted the feed a moment ago, so the refusal comes from the data, which
    // lacks the feed's own format.
    EXPECT_FALSE(DropAllowedAt(&text, empty));
}

TEST_F(CategoryTree, ADropMovesTheFeedAfterConfirmationAndRebuildsTheTree) {
    LoadMain();
    std::unique_ptr<QMimeData> data(StartDrag(Node(kDaily)));
    // Measured after the drag began, since revealing Daily opens News and can push the rows below
    // it down, Tech's among them.
    const QPoint target = PosOf(Category("Tech"));
    // The answer is given beforehand because the question comes up while the drop is being
    // handled.
    boxes_->Answer(platform::vbYes);
    DropAt(data.get(), target);
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().title, "Change Category?");
    EXPECT_EQ(boxes_->Last().prompt, "Are you sure you want to move selected Feed from \"News\" to \"Tech\" category?");
    EXPECT_EQ(boxes_->Last().Buttons(), platform::vbYesNo);
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbQuestion);
    // The feed is now the last feed of its new category, whole.
    EXPECT_TRUE(Database().contains("<category name=\"Tech\"><feed name=\"Gadgets\" type=\"2\" id=\"" +
                                    kGadgets.toUtf8() +
                                    "\">http://gadgets.example/pod</feed><feed name=\"Daily\" type=\"0\" id=\"" +
                                    kDaily.toUtf8() + "\">http://daily.example/rss</feed></category>"));
    // Node and category are looked up anew, as the drop has rebuilt the tree.
    EXPECT_EQ(CategoryOf(kDaily), "Tech");
    EXPECT_EQ(Children(Category("News")), QStringList({"Atom One"}));
    // The moved feed is shown where it went.
    EXPECT_EQ(Tree().SelectedNode(), Node(kDaily));
}

TEST_F(CategoryTree, RefusedDropsMoveNothing) {
    struct Case {
        const char* what;
        QByteArray database;
        const char* target;
        QList<platform::MsgBoxResult> answers;
        QStringList boxes;
    };
    // Clashes by name alone: DAILY differs from Daily only in case and has another URL.
    const QByteArray withNamesake =
        QByteArray(subscriptions::kDatabase)
            .replace("<category name=\"Empty\"/>", "<category name=\"Empty\"><feed name=\"DAILY\" type=\"0\" "
                                                   "id=\"44444444-4444-4444-4444-444444444444\">http://other.example/"
                                                   "</feed></category>");
    // Clashes by URL alone: the name differs, and the address is the same but for its case.
    const QByteArray withSameUrl = QByteArray(subscriptions::kDatabase)
                                       .replace("<category name=\"Empty\"/>",
                                                "<category name=\"Empty\"><feed name=\"Other\" type=\"0\" "
                                                "id=\"44444444-4444-4444-4444-444444444444\">HTTP://DAILY.EXAMPLE/RSS"
                                                "</feed></category>");
    const Case cases[] = {
        {"its own category", subscriptions::kDatabase, "News", {}, {}},
        {"answered No", subscriptions::kDatabase, "Empty", {platform::vbNo}, {"Change Category?"}},
        {"a feed of the same name there",
         withNamesake,
         "Empty",
         {platform::vbYes},
         {"Change Category?", "Feed already Exists!"}},
        {"a feed of the same URL there",
         withSameUrl,
         "Empty",
         {platform::vbYes},
         {"Change Category?", "Feed already Exists!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the load, so that each row starts with a tree that matches its own
        // database.
        Write("feeds.fdb", c.database);
        LoadMain();
        boxes_->Clear();
        for (platform::MsgBoxResult answer : c.answers) boxes_->Answer(answer);
        std::unique_ptr<QMimeData> data(StartDrag(Node(kDaily)));
        // DropAt requires the move to be accepted, so even the feed's own category shows a drop;
        // the refusal comes only with the drop itself.
        DropAt(data.get(), PosOf(Category(c.target)));
        // The order counts: the question comes first, and a clash is reported only after Yes. A
        // drop on the feed's own category asks nothing.
        EXPECT_EQ(BoxTitles(), c.boxes);
        EXPECT_EQ(Database(), c.database);
        EXPECT_EQ(CategoryOf(kDaily), "News");
        if (c.boxes.size() == 2) {
            EXPECT_EQ(boxes_->Last().prompt, "Feed with same URL already exists under category \"Empty\".");
            EXPECT_EQ(boxes_->Last().Icon(), platform::vbInformation);
        }
        // Unloaded so that the next row's LoadMain fills the tree from the file that row writes.
        platform::Form::UnloadAll();
        Settle();
    }
}

TEST_F(CategoryTree, ADropOnEmptySpaceDoesNothing) {
    LoadMain();
    std::unique_ptr<QMimeData> data(StartDrag(Node(kDaily)));
    const QByteArray before = Database();
    // The tree shows a move here too, as DropAt asserts, but with no node under the pointer the
    // drop neither asks nor writes.
    DropAt(data.get(), QPoint(5, TreeWidget()->viewport()->height() - 3));
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_EQ(Database(), before);
}

}  // namespace
