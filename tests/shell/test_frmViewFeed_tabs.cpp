// The feed windows' tab strip and keyboard, offscreen: closing tabs among many, the
// menu's shortcut keys wherever the focus is, and tabs that stay readable when many
// feeds are open.
#include <QAction>
#include <QMdiArea>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "core/platform/TreeView.h"
#include "shell/frmOptionBar.h"
#include "shell/frmScheduler.h"
#include "tests/shell/FeedWindowSupport.h"
#include "tests/support/HttpTestServer.h"

using namespace feed_window_tests;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::ModalAnswer;
using testing_support::MsgBoxRecorder;
using testing_support::WaitUntil;

namespace {

QString FeedUrl(int i) { return QStringLiteral("http://127.0.0.1:9/feed%1.xml").arg(i); }

// A FeedID of the GUID form for the i-th feed.
QString FeedId(int i) { return QStringLiteral("%1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9").arg(i % 10); }

class FeedTabs : public FeedWindowTest {
protected:
    // Opens n feeds, "Feed 1" to "Feed n" (numbered from first), each with one stored item.
    QList<frmViewFeed*> OpenFeeds(int n, const QString& name = QStringLiteral("Feed %1"), int first = 1) {
        QList<frmViewFeed*> feeds;
        for (int i = first; i < first + n; ++i) {
            WriteFeedData({{QStringLiteral("Item of %1").arg(i), QStringLiteral("https://example.org/%1").arg(i),
                            "2026-Dec-15T11:47:06", false, "<p>text</p>", ""}},
                          QString(), FeedId(i));
            frmViewFeed* feed = Open(FeedUrl(i), false, name.arg(i), FeedId(i));
            EXPECT_NE(feed, nullptr);
            feeds << feed;
        }
        return feeds;
    }

    static QMdiArea* Area() { return frmMain::Default().MdiArea(); }

    // The button that closes a tab, on whichever side the style puts it.
    static QWidget* CloseButton(int index) {
        QTabBar* tabs = Tabs();
        if (QWidget* b = tabs->tabButton(index, QTabBar::RightSide)) return b;
        return tabs->tabButton(index, QTabBar::LeftSide);
    }

    // A click on a tab as the user gives it (scrolled into view first when the strip
    // shows only part of its tabs).
    static void ClickTab(int index) {
        QTabBar* tabs = Tabs();
        if (!tabs->rect().contains(tabs->tabRect(index))) tabs->setCurrentIndex(index);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        Settle();
    }

    // The window is the work area's active one, shown and filling the area, with its
    // tab current.
    static void ExpectShownAndActive(frmViewFeed* feed) {
        QMdiSubWindow* sub = feed->SubWindow();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(Area()->activeSubWindow(), sub);
        EXPECT_EQ(Area()->currentSubWindow(), sub);
        EXPECT_TRUE(sub->isVisible());
        EXPECT_FALSE(sub->isMinimized());
        EXPECT_TRUE(sub->isMaximized());
        EXPECT_EQ(sub->geometry(), Area()->viewport()->rect());
        EXPECT_TRUE(feed->lstItems()->isVisible());
        EXPECT_EQ(Tabs()->currentIndex(), Area()->subWindowList(QMdiArea::CreationOrder).indexOf(sub));
        EXPECT_EQ(Tabs()->tabToolTip(Tabs()->currentIndex()), feed->Caption());
    }
};

}  // namespace

// ---- Closing a tab ------------------------------------------------------------------------

TEST_F(FeedTabs, ClosingTheActiveTabLeavesTheOthersAsTheyWereWithItsNeighbourShown) {
    struct Case {
        int tabs;
        int closed;     // the tab made active and closed
        int neighbour;  // the tab shown afterwards, counted before the close
    };
    const Case cases[] = {
        {2, 0, 1}, {2, 1, 0},             // first and last of two
        {8, 0, 1}, {8, 3, 4}, {8, 7, 6},  // first, middle and last of eight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, closing tab " << c.closed);
        QList<frmViewFeed*> feeds = OpenFeeds(c.tabs);
        ASSERT_EQ(Tabs()->count(), c.tabs);
        ClickTab(c.closed);
        {
            SCOPED_TRACE("before the close");
            ExpectShownAndActive(feeds[c.closed]);
        }

        const QPointer<frmViewFeed> closed(feeds[c.closed]);
        QWidget* button = CloseButton(c.closed);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
        EXPECT_TRUE(closed.isNull());
        ASSERT_EQ(Tabs()->count(), c.tabs - 1);
        feeds.removeAt(c.closed);
        ASSERT_EQ(frmViewFeed::OpenWindows(), feeds);

        // The neighbour is shown; no other window was minimised or hidden.
        frmViewFeed* neighbour = feeds[c.neighbour > c.closed ? c.neighbour - 1 : c.neighbour];
        {
            SCOPED_TRACE("after the close");
            ExpectShownAndActive(neighbour);
        }
        for (frmViewFeed* feed : feeds) {
            EXPECT_FALSE(feed->SubWindow()->isMinimized()) << feed->Caption().toStdString();
            EXPECT_FALSE(feed->SubWindow()->isHidden()) << feed->Caption().toStdString();
        }
        for (int i = 0; i < Tabs()->count(); ++i) EXPECT_EQ(Tabs()->tabText(i), feeds[i]->Caption());

        // Each tab still brings its window back, and so does the tree's open command.
        for (int i = 0; i < feeds.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "clicked tab " << i);
            ClickTab(i);
            ExpectShownAndActive(feeds[i]);
        }
        EXPECT_TRUE(mFeedWindows::IsFeedOpen(neighbour->FeedURL(), true));
        Settle();
        ExpectShownAndActive(neighbour);

        for (frmViewFeed* feed : frmViewFeed::OpenWindows()) feed->Unload();
        Settle();
    }
}

// ---- Shortcut keys --------------------------------------------------------------------------

TEST_F(FeedTabs, EveryMenuShortcutWorksWithTheFocusInTheTreeTheListOrThePreview) {
    Write("feeds.fdb", "<categories><category name=\"Local\"><feed name=\"Local Feed\" type=\"0\" id=\"" +
                           FeedId(1).toUtf8() + "\">" + FeedUrl(1).toUtf8() + "</feed></category></categories>");
    frmMain& main = frmMain::Default();
    frmOptionBar::Default().Unload();
    main.Unload();
    Settle();
    {
        MsgBoxRecorder startBoxes;
        main.Load();
    }
    main.Window()->show();
    main.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.Window(), testing_support::kHangGuardMs));
    QList<frmViewFeed*> feeds = OpenFeeds(2);
    ASSERT_EQ(feeds.size(), 2);
    frmViewFeed* feed = feeds.last();

    struct Shortcut {
        const char* item;
        QKeyCombination key;
    };
    const Shortcut shortcuts[] = {
        {"mnuCatNew", Qt::CTRL | Qt::Key_C},
        {"mnuCatNewFeed", Qt::CTRL | Qt::Key_N},
        {"mnuCatRefresh", QKeyCombination(Qt::Key_F5)},
        {"mnuToolsEmailSettings", Qt::CTRL | Qt::Key_F3},
        {"mnuToolsSendByEmail", QKeyCombination(Qt::Key_F3)},
        {"mnuToolsExecuteSchedule", QKeyCombination(Qt::Key_F9)},
        {"mnuToolsOptionBar", QKeyCombination(Qt::Key_F4)},
        {"mnuToolsSchedule", Qt::CTRL | Qt::Key_F4},
        {"mnuHelpFile", QKeyCombination(Qt::Key_F1)},
        {"mnuHelpWebsite", Qt::SHIFT | Qt::Key_F1},
    };
    // Each command only counts here: what it opens is tested with the command itself.
    QMap<QString, int> triggered;
    for (const Shortcut& s : shortcuts) {
        QAction* action = main.MenuItem(QLatin1String(s.item));
        ASSERT_NE(action, nullptr) << s.item;
        QObject::disconnect(action, &QAction::triggered, &main, nullptr);
        QObject::connect(action, &QAction::triggered, &scope_, [&triggered, s] { ++triggered[QLatin1String(s.item)]; });
    }

    // The places a reader's focus goes: a feed node of the tree (which enables "Add New
    // Feed"), a clicked item of the list, the preview it shows.
    QTreeWidget* tree = frmOptionBar::Default().tvCategories();
    platform::QtTreeView* view = frmOptionBar::Default().Tree();
    const platform::TreeNode node = view->Find(FeedId(1));
    ASSERT_TRUE(node);
    view->SetExpanded(view->Parent(node), true);
    auto* item = static_cast<QTreeWidgetItem*>(node.Raw());
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    ASSERT_TRUE(main.MenuItem("mnuCatNewFeed")->isEnabled());
    ClickRow(feed, 0);
    ASSERT_TRUE(WaitUntil([&] { return !feed->ucPreview()->toPlainText().isEmpty(); }));
    const struct {
        const char* place;
        QWidget* widget;
    } places[] = {{"tree", tree}, {"list", feed->lstItems()}, {"preview", feed->ucPreview()}};

    for (const auto& place : places) {
        for (const Shortcut& s : shortcuts) {
            SCOPED_TRACE(testing::Message() << s.item << " with the focus in the " << place.place);
            place.widget->setFocus();
            ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == place.widget; }));
            const QMap<QString, int> before = triggered;
            QTest::keyClick(place.widget, s.key.key(), s.key.keyboardModifiers());
            Settle();
            QMap<QString, int> expected = before;
            ++expected[QLatin1String(s.item)];
            EXPECT_EQ(triggered, expected);
        }
    }
}

TEST_F(FeedTabs, CtrlF4InAFeedWindowOpensTheScheduler) {
    frmMain& main = frmMain::Default();
    main.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.Window(), testing_support::kHangGuardMs));
    QList<frmViewFeed*> feeds = OpenFeeds(2);
    ASSERT_EQ(feeds.size(), 2);
    ClickRow(feeds.last(), 0);
    feeds.last()->lstItems()->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == feeds.last()->lstItems(); }));

    // The dialog is closed as soon as it shows.
    {
        ModalAnswer scheduler(testing_support::ShownForm(frmScheduler::Default()),
                              [](QWidget*) { frmScheduler::Default().Unload(); });
        QTest::keyClick(feeds.last()->lstItems(), Qt::Key_F4, Qt::ControlModifier);
        EXPECT_TRUE(scheduler.Seen());
    }
    // The feed windows are all still there.
    EXPECT_EQ(frmViewFeed::OpenWindows(), feeds);
    EXPECT_EQ(Tabs()->count(), 2);
}

// Ctrl+W closes the current feed window as its tab's close button does, the busy message
// included, wherever the focus is; Ctrl+F4 stays the Scheduler's.
TEST_F(FeedTabs, CtrlWClosesTheCurrentFeedWindowWithTheFocusInTheTreeTheListOrThePreview) {
    frmMain& main = frmMain::Default();
    main.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.Window(), testing_support::kHangGuardMs));
    const auto press = [&main](QWidget* widget, QKeyCombination key) {
        // A closed modal dialog may leave no window active.
        main.Window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.Window(), testing_support::kHangGuardMs));
        widget->setFocus();
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == widget; }));
        QTest::keyClick(widget, key.key(), key.keyboardModifiers());
        Settle();
    };
    // A check that waits for its server keeps the window busy.
    HttpTestServer server;
    HttpResponse slow =
        HttpResponse::Ok("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow</title></channel></rss>");
    slow.held = true;  // until Ctrl+W has been pressed
    server.Route("/slow.xml", slow);

    const struct {
        const char* place;
        std::function<QWidget*(frmViewFeed*)> widget;
    } places[] = {
        {"tree", [](frmViewFeed*) -> QWidget* { return frmOptionBar::Default().tvCategories(); }},
        {"list", [](frmViewFeed* feed) -> QWidget* { return feed->lstItems(); }},
        {"preview", [](frmViewFeed* feed) -> QWidget* { return feed->ucPreview(); }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(testing::Message() << "the focus in the " << place.place);
        const QList<frmViewFeed*> feeds = OpenFeeds(2);
        ASSERT_EQ(feeds.size(), 2);
        const QPointer<frmViewFeed> feed(feeds.last());
        ClickRow(feed, 0);
        ASSERT_TRUE(WaitUntil([&] { return !feed->ucPreview()->toPlainText().isEmpty(); }));
        QWidget* widget = place.widget(feed);

        // Busy: the message, and the window stays.
        MsgBoxRecorder boxes;
        feed->SetFeedURL(server.Url("/slow.xml"));
        bool busyWhenPressed = false;
        QList<frmViewFeed*> openAfterPress;
        auto pressed = When([&] { return feed && feed->StillExecuting() && server.Waiting("/slow.xml") == 1; },
                            [&] {
                                busyWhenPressed = feed->StillExecuting();
                                press(widget, Qt::CTRL | Qt::Key_W);
                                openAfterPress = frmViewFeed::OpenWindows();
                                server.Release("/slow.xml");
                            });
        // As "Check for New Feed Items..." asks an open window.
        const int requests = server.RequestCount("/slow.xml");
        feed->SetCheckForNewItems(true);
        feed->LoadFeedData(false);
        ASSERT_TRUE(WaitUntil([&] { return *pressed && feed && !feed->Engine().IsLoading(); }));
        EXPECT_EQ(server.RequestCount("/slow.xml"), requests + 1);
        EXPECT_TRUE(busyWhenPressed);
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Last().prompt,
                  "Application is currently busy in executing Feed Check process. Interface cannot be closed; please "
                  "try again later.");
        EXPECT_EQ(boxes.Last().title, "");
        EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
        EXPECT_EQ(openAfterPress, feeds);
        EXPECT_EQ(frmViewFeed::OpenWindows(), feeds);

        // Ctrl+F4 opens the Scheduler and closes nothing.
        {
            ModalAnswer scheduler(testing_support::ShownForm(frmScheduler::Default()),
                                  [](QWidget*) { frmScheduler::Default().Unload(); });
            press(widget, Qt::CTRL | Qt::Key_F4);
            EXPECT_TRUE(scheduler.Seen());
        }
        EXPECT_EQ(frmViewFeed::OpenWindows(), feeds);

        // Not busy: the current window closes; the other stays, with its tab.
        press(widget, Qt::CTRL | Qt::Key_W);
        EXPECT_TRUE(feed.isNull());
        EXPECT_EQ(frmViewFeed::OpenWindows(), QList<frmViewFeed*>{feeds.first()});
        EXPECT_EQ(Tabs()->count(), 1);
        EXPECT_EQ(boxes.Count(), 1);

        for (frmViewFeed* open : frmViewFeed::OpenWindows()) open->Unload();
        Settle();
    }
}

// ---- Readable tabs --------------------------------------------------------------------------

TEST_F(FeedTabs, ManyTabsKeepTheirStateReadableAndScrollInsteadOfShrinking) {
    const QString longName = QStringLiteral("A Feed With A Rather Long Name That Goes On And On %1");
    QList<frmViewFeed*> feeds = OpenFeeds(8, QStringLiteral("Local News %1"));
    feeds << OpenFeeds(1, longName, 9);
    ASSERT_EQ(feeds.size(), 9);
    // The states a reader wants to see, as the windows' loads set them.
    const QStringList suffixes = {" [new]",          " (checking ...)", "",       " (parsing ...)", " [new]",
                                  " (updating ...)", " (loading ...)",  " [new]", " (checking ...)"};
    for (int i = 0; i < feeds.size(); ++i) {
        static_cast<platform::Form*>(feeds[i])->SetCaption(feeds[i]->FeedCaption() + suffixes[i]);
    }
    frmMain::Default().oTabs_Refresh();
    Settle();

    QTabBar* tabs = Tabs();
    ASSERT_EQ(tabs->count(), feeds.size());
    EXPECT_TRUE(tabs->usesScrollButtons());
    const QFontMetrics metrics(tabs->font());
    int widths = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(feeds[i]->Caption().toStdString());
        const QString caption = feeds[i]->Caption();
        const QString text = tabs->tabText(i);
        EXPECT_EQ(tabs->tabToolTip(i), caption);
        // The state is shown whole at the end; the name is cut, never to a stub.
        EXPECT_TRUE(text.endsWith(suffixes[i])) << text.toStdString();
        const QString name = text.left(text.size() - suffixes[i].size());
        EXPECT_GE(name.size(), 10) << text.toStdString();
        EXPECT_TRUE(feeds[i]->FeedCaption().startsWith(name.chopped(name.endsWith(QChar(0x2026)) ? 1 : 0)))
            << text.toStdString();
        // The tab is wide enough for its whole text: nothing of it is cut off again.
        EXPECT_GE(tabs->tabRect(i).width(), metrics.horizontalAdvance(text) + tabs->iconSize().width())
            << text.toStdString();
        widths += tabs->tabRect(i).width();
    }
    // The long name is cut in the tab; the tooltip has it whole.
    EXPECT_NE(tabs->tabText(8), feeds[8]->Caption());
    EXPECT_TRUE(tabs->tabText(8).contains(QChar(0x2026)));
    // More tabs than the strip holds: it scrolls.
    ASSERT_GT(widths, tabs->width());
    int scrollButtons = 0;
    for (QToolButton* b : tabs->findChildren<QToolButton*>()) scrollButtons += b->isVisible() ? 1 : 0;
    EXPECT_EQ(scrollButtons, 2);

    // A caption that changes is cut again, its new state kept.
    static_cast<platform::Form*>(feeds[8])->SetCaption(feeds[8]->FeedCaption());
    frmMain::Default().oTabs_Refresh();
    EXPECT_FALSE(tabs->tabText(8).endsWith(" (checking ...)"));
    EXPECT_EQ(tabs->tabToolTip(8), feeds[8]->FeedCaption());
}
