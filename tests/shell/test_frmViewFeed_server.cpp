// The feed window against a real HTTP server on 127.0.0.1: opening a feed from the tree
// and reading its new items, a busy window's tab, a window closed while it waits, and
// the preview's images.
#include <QImage>
#include <QTextDocument>
#include <QTreeWidget>

#include "core/platform/TreeView.h"
#include "feeds/mScheduler.h"
#include "shell/frmOptionBar.h"
#include "tests/shell/FeedWindowSupport.h"
#include "tests/support/HttpTestServer.h"

using namespace feed_window_tests;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::Png;
using testing_support::WaitUntil;

namespace {

QByteArray Rss(const QByteArray& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title><link>http://127.0.0.1/</link>"
           "<description>d</description>" +
           items + "</channel></rss>";
}

QByteArray RssItem(const QByteArray& title, const QByteArray& link, const QByteArray& date,
                   const QByteArray& description = "text") {
    return "<item><title>" + title + "</title><link>" + link + "</link><pubDate>" + date + "</pubDate><description>" +
           QString::fromUtf8(description).toHtmlEscaped().toUtf8() + "</description></item>";
}

class FeedWindowServer : public FeedWindowTest {
protected:
    QString Url(const QString& path) const { return server_.Url(path); }

    // The width of an image as the preview holds it (1 for the empty stand-in).
    static int ImageWidth(frmViewFeed* feed, const QString& url) {
        const QVariant v = feed->ucPreview()->document()->resource(QTextDocument::ImageResource, QUrl(url));
        return v.value<QImage>().width();
    }

    HttpTestServer server_;
};

}  // namespace

TEST_F(FeedWindowServer, DoubleClickOnAFeedListsTheStoredItemsThenTheNewOnesBoldOnTop) {
    const QString url = Url("/feed.xml");
    Write("feeds.fdb", "<categories><category name=\"Local\"><feed name=\"Local Feed\" type=\"0\" id=\"" +
                           kFeedId.toUtf8() + "\">" + url.toUtf8() + "</feed></category></categories>");
    WriteFeedData({{"Stored read", "http://127.0.0.1/s1", "2026-Dec-13T08:00:00", true, "old", ""},
                   {"Stored unread", "http://127.0.0.1/s2", "2026-Dec-14T08:00:00", false, "old", ""}},
                  "20261214080000");
    HttpResponse answer =
        HttpResponse::Ok(Rss(RssItem("Newest", "http://127.0.0.1/n2", "Tue, 15 Dec 2026 12:00:00 GMT") +
                             RssItem("Newer", "http://127.0.0.1/n1", "Tue, 15 Dec 2026 09:00:00 GMT") +
                             RssItem("Stored unread", "http://127.0.0.1/s2", "Mon, 14 Dec 2026 08:00:00 GMT")));
    answer.held = true;  // until the stored items have been seen listed
    server_.Route("/feed.xml", answer);
    frmOptionBar::Default().Unload();
    frmMain::Default().Unload();
    Settle();
    {
        MsgBoxRecorder startBoxes;
        frmMain::Default().Load();
    }
    frmMain::Default().Window()->show();

    // The user's double-click on the feed's node.
    QTreeWidget* tree = frmOptionBar::Default().tvCategories();
    platform::QtTreeView* view = frmOptionBar::Default().Tree();
    const platform::TreeNode node = view->Find(kFeedId);
    ASSERT_TRUE(node);
    view->SetExpanded(view->Parent(node), true);
    auto* item = static_cast<QTreeWidgetItem*>(node.Raw());
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);

    frmViewFeed* feed = Window(url);
    ASSERT_NE(feed, nullptr);
    EXPECT_TRUE(feed->CheckForNewItems());
    EXPECT_EQ(feed->FeedCaption(), "Local Feed");
    // While the request waits, the stored items are listed already (by title until a
    // check has sorted the list by date).
    QStringList whileChecking;
    bool busy = false;
    auto seen = When(
        [&] {
            return feed->Caption().endsWith(" (checking ...)") && feed->StillExecuting() &&
                   server_.Waiting("/feed.xml") == 1;
        },
        [&] {
            whileChecking = Titles(feed);
            busy = feed->StillExecuting();
            server_.Release("/feed.xml");
        });
    ASSERT_TRUE(WaitUntil([&] { return *seen; }));
    EXPECT_EQ(whileChecking, QStringList({"Stored read", "Stored unread"}));
    EXPECT_TRUE(busy);

    ASSERT_TRUE(WaitUntil([&] { return !feed->Engine().IsLoading(); }));
    EXPECT_EQ(feed->Caption(), "Local Feed [new]");
    EXPECT_EQ(Tabs()->tabText(0), "Local Feed [new]");
    ASSERT_EQ(Titles(feed), QStringList({"Newest", "Newer", "Stored unread", "Stored read"}));
    EXPECT_TRUE(feed->lstItems()->Row(0).Bold);
    EXPECT_TRUE(feed->lstItems()->Row(1).Bold);
    EXPECT_EQ(feed->lstItems()->Row(0).Icon, kIconUnread);
    EXPECT_FALSE(feed->lstItems()->Row(3).Bold);
    EXPECT_EQ(StoredItems().Items.size(), 4);
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 1);

    // A second double-click brings the window forward and fetches nothing.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    Settle();
    EXPECT_EQ(frmViewFeed::OpenWindows().size(), 1);
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 1);
}

TEST_F(FeedWindowServer, ABusyWindowRefusesToCloseFromItsTab) {
    HttpResponse slow = HttpResponse::Ok(Rss(RssItem("One", "http://127.0.0.1/1", "Tue, 15 Dec 2026 12:00:00 GMT")));
    slow.held = true;  // until the tab has been asked to close
    server_.Route("/feed.xml", slow);
    mFeedWindows::OpenFeed("Busy", kFeedId, Url("/feed.xml"), kFeedRss, true);
    frmViewFeed* feed = Window(Url("/feed.xml"));
    ASSERT_NE(feed, nullptr);
    MsgBoxRecorder boxes;
    int tabsAfterRequest = -1;
    bool openAfterRequest = false;
    auto closed = When([&] { return feed->StillExecuting() && server_.Waiting("/feed.xml") == 1; },
                       [&] {
                           emit Tabs()->tabCloseRequested(0);
                           tabsAfterRequest = Tabs()->count();
                           openAfterRequest = mFeedWindows::IsFeedOpen(Url("/feed.xml"), false);
                           server_.Release("/feed.xml");
                       });
    ASSERT_TRUE(WaitUntil([&] { return *closed; }));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt,
              "Application is currently busy in executing Feed Check process. Interface cannot be closed; please try "
              "again later.");
    EXPECT_EQ(boxes.Last().title, "");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
    EXPECT_EQ(boxes.Last().Buttons(), platform::vbOKOnly);
    EXPECT_EQ(tabsAfterRequest, 1);
    EXPECT_TRUE(openAfterRequest);

    ASSERT_TRUE(WaitUntil([&] { return !feed->Engine().IsLoading(); }));
    EXPECT_EQ(Titles(feed), QStringList{"One"});
    emit Tabs()->tabCloseRequested(0);
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(FeedWindowServer, AWindowClosedWhileItsFetchWaitsIsLeftAlone) {
    WriteFeedData({{"Stored", "http://127.0.0.1/s", "2026-Dec-14T08:00:00", false, "old", ""}}, "20261214080000");
    HttpResponse slow =
        HttpResponse::Ok(Rss(RssItem("Late", "http://127.0.0.1/late", "Tue, 15 Dec 2026 12:00:00 GMT")));
    slow.held = true;  // until the window has closed
    server_.Route("/feed.xml", slow);
    mFeedWindows::OpenFeed("Closing", kFeedId, Url("/feed.xml"), kFeedRss, true);
    QPointer<frmViewFeed> feed(Window(Url("/feed.xml")));
    ASSERT_FALSE(feed.isNull());
    const QByteArray stored = Read("Data/" + kFeedId + ".fdb");

    // The window's own close (not the tab's): it goes although it waits.
    MsgBoxRecorder boxes;
    auto closed = When([&] { return feed && feed->StillExecuting() && server_.Waiting("/feed.xml") == 1; },
                       [&] { feed->SubWindow()->close(); });
    ASSERT_TRUE(WaitUntil([&] { return *closed; }));
    Settle();
    EXPECT_TRUE(feed.isNull());
    EXPECT_EQ(Tabs()->count(), 0);

    // The closed window let go of its request: no answer can reach it. Nothing was stored,
    // nothing written, nothing shown.
    ASSERT_TRUE(WaitUntil([&] { return server_.Waiting("/feed.xml") == 0; }));
    Settle();
    EXPECT_EQ(Read("Data/" + kFeedId + ".fdb"), stored);
    EXPECT_FALSE(QFile::exists(File("Debug.xml")));
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(frmViewFeed::OpenWindows().isEmpty());
}

TEST_F(FeedWindowServer, PreviewImagesArriveLaterWithoutHoldingTheWindow) {
    HttpResponse image = HttpResponse::Ok(Png(40, 30), "image/png");
    image.held = true;  // until the page has been seen without it
    server_.Route("/img/slow.png", image);
    // Larger than allowed, announced so, then cut short by the server.
    HttpResponse huge = HttpResponse::Ok(QByteArray(PreviewBrowser::kMaxImageBytes + 1, 'x'), "image/png");
    huge.truncateAfter = 1000;
    server_.Route("/img/huge.png", huge);
    server_.Route("/img/to-file.png", HttpResponse::Redirect("file://" + File("view.tpl").toUtf8()));
    server_.Route("/img/moved.png", HttpResponse::Redirect(Url("/img/small.png").toUtf8()));
    server_.Route("/img/small.png", HttpResponse::Ok(Png(12, 8), "image/png"));
    server_.Route("/img/wide.png", HttpResponse::Ok(Png(4000, 40), "image/png"));
    const QString slow = Url("/img/slow.png");
    WriteFeedData({{"Pictures", Url("/item/1"), "2026-Dec-15T11:47:06", false,
                    "<p>text</p><img src=\"" + slow + "\"><img src=\"" + slow + "\"><img src=\"" +
                        Url("/img/huge.png") + "\"><img src=\"" + Url("/img/to-file.png") +
                        "\"><img src=\"moved.png\">"
                        "<img src=\"../img/moved.png\"><img src=\"/img/wide.png\">",
                    ""}});
    frmViewFeed* feed = Open(Url("/feed.xml"));
    ASSERT_NE(feed, nullptr);

    ClickRow(feed, 0);
    // The page is there at once, while a picture of it cannot have come yet.
    EXPECT_TRUE(feed->ucPreview()->toPlainText().contains("text"));
    EXPECT_GT(feed->ucPreview()->PendingImages(), 0);
    ASSERT_TRUE(WaitUntil([&] { return server_.Waiting("/img/slow.png") == 1; }));
    server_.Release("/img/slow.png");
    ASSERT_TRUE(WaitUntil([&] { return feed->ucPreview()->PendingImages() == 0; }));

    EXPECT_EQ(ImageWidth(feed, slow), 40);
    EXPECT_EQ(server_.RequestCount("/img/slow.png"), 1);  // two uses, one fetch
    EXPECT_LE(ImageWidth(feed, Url("/img/huge.png")), 1);
    EXPECT_LE(ImageWidth(feed, Url("/img/to-file.png")), 1);
    // A relative address points at the item's site; a redirect within the web is followed.
    EXPECT_EQ(server_.RequestCount("/item/moved.png"), 1);
    EXPECT_EQ(ImageWidth(feed, "../img/moved.png"), 12);
    // A picture wider than the page comes at the page's width.
    const int wide = ImageWidth(feed, "/img/wide.png");
    EXPECT_GT(wide, 1);
    EXPECT_LT(wide, feed->ucPreview()->viewport()->width());
}

TEST_F(FeedWindowServer, ImagesOfAPageLeftBehindAreDropped) {
    HttpResponse image = HttpResponse::Ok(Png(40, 30), "image/png");
    image.held = true;  // never answered while a page waits for it
    server_.Route("/img/slow.png", image);
    WriteFeedData({{"With picture", Url("/item/1"), "2026-Dec-15T11:47:06", false,
                    "<img src=\"" + Url("/img/slow.png") + "\">", ""},
                   {"Without", Url("/item/2"), "2026-Dec-14T11:47:06", false, "plain", ""}});
    frmViewFeed* feed = Open(Url("/feed.xml"));
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, RowOf(feed, "With picture"));
    ASSERT_GT(feed->ucPreview()->PendingImages(), 0);
    ASSERT_TRUE(WaitUntil([&] { return server_.Waiting("/img/slow.png") == 1; }));
    ClickRow(feed, RowOf(feed, "Without"));
    EXPECT_EQ(feed->ucPreview()->PendingImages(), 0);
    // The page left behind let go of its picture's request: no answer can reach it.
    ASSERT_TRUE(WaitUntil([&] { return server_.Waiting("/img/slow.png") == 0; }));
    Settle();
    EXPECT_LE(ImageWidth(feed, Url("/img/slow.png")), 1);

    // A window closed with pictures on their way goes quietly, and lets go of them.
    ClickRow(feed, RowOf(feed, "With picture"));
    ASSERT_TRUE(WaitUntil([&] { return server_.Waiting("/img/slow.png") == 1; }));
    const QPointer<frmViewFeed> guard(feed);
    emit Tabs()->tabCloseRequested(0);
    Settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(WaitUntil([&] { return server_.Waiting("/img/slow.png") == 0; }));
}

// ---- The Feed Data file and the open window ------------------------------------------------

namespace {

// The scheduler section of "AppCfg.cfg" with one scheduled feed and no popup.
QByteArray ScheduleOf(const QString& url, const QString& caption) {
    const QChar sep(5);
    return ("[app]\r\nconfirm=0\r\nclose=1\r\n[schdl]\r\nena=0\r\nfrq=0\r\nalr=0\r\nsnd=0\r\ns_1=0" + QString(sep) +
            kFeedId + sep + url + sep + caption + "\r\n")
        .toUtf8();
}

const QByteArray kItemA = RssItem("Item A", "http://127.0.0.1/a", "Mon, 14 Dec 2026 08:00:00 GMT");
const QByteArray kItemB = RssItem("Item B", "http://127.0.0.1/b", "Sun, 13 Dec 2026 08:00:00 GMT");
const QByteArray kItemC = RssItem("Item C", "http://127.0.0.1/c", "Tue, 15 Dec 2026 09:00:00 GMT");
const QByteArray kItemD = RssItem("Item D", "http://127.0.0.1/d", "Tue, 15 Dec 2026 12:00:00 GMT");

// Each item's title as often as the file holds it.
QStringList StoredTitles(const FeedDataContents& contents) {
    QStringList titles;
    for (const StoredItem& s : contents.Items) titles << s.Title;
    titles.sort();
    return titles;
}

}  // namespace

TEST_F(FeedWindowServer, ItemsTheScheduledCheckStoresAreListedAtOnceInTheOpenWindow) {
    const QString url = Url("/feed.xml");
    server_.Route("/feed.xml", HttpResponse::Ok(Rss(kItemA + kItemB)));
    frmViewFeed* feed = Open(url, true, "Growing");
    ASSERT_NE(feed, nullptr);
    ASSERT_EQ(Titles(feed), QStringList({"Item A", "Item B"}));
    ASSERT_EQ(server_.RequestCount("/feed.xml"), 1);

    // The served file grows by two items; "Execute Schedule Now" stores them.
    server_.Route("/feed.xml", HttpResponse::Ok(Rss(kItemD + kItemC + kItemA + kItemB)));
    Write("AppCfg.cfg", ScheduleOf(url, "Growing"));
    frmMain::Default().MenuItem("mnuToolsExecuteSchedule")->trigger();
    ASSERT_EQ(mScheduler::UpdatedFeeds().size(), 1);
    EXPECT_EQ(mScheduler::UpdatedFeeds().first().NewCount, 2);
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 2);

    // The open window lists them, bold on top, without a fetch or a write of its own.
    const QByteArray file = Read("Data/" + kFeedId + ".fdb");
    ASSERT_TRUE(WaitUntil([&] { return Titles(feed).size() == 4; }));
    EXPECT_EQ(Titles(feed), QStringList({"Item D", "Item C", "Item A", "Item B"}));
    EXPECT_TRUE(feed->lstItems()->Row(0).Bold);
    EXPECT_EQ(feed->lstItems()->Row(0).Icon, kIconUnread);
    EXPECT_TRUE(feed->lstItems()->Row(1).Bold);
    EXPECT_EQ(feed->Caption(), "Growing [new]");
    EXPECT_EQ(Tabs()->tabToolTip(0), "Growing [new]");
    Settle();
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 2);
    EXPECT_EQ(Read("Data/" + kFeedId + ".fdb"), file);
    EXPECT_EQ(StoredTitles(StoredItems()), QStringList({"Item A", "Item B", "Item C", "Item D"}));

    // The window's own check afterwards stores nothing twice and lists nothing twice.
    mFeedWindows::OpenFeed("Growing", kFeedId, url, kFeedRss, true);
    WaitForLoad(feed);
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 3);
    EXPECT_EQ(Titles(feed), QStringList({"Item D", "Item C", "Item A", "Item B"}));
    EXPECT_EQ(StoredTitles(StoredItems()), QStringList({"Item A", "Item B", "Item C", "Item D"}));
    EXPECT_EQ(feed->Caption(), "Growing");
}

TEST_F(FeedWindowServer, ACheckFromTheWindowListsEveryItemTheFileHoldsThatItDoesNotShow) {
    const QString url = Url("/feed.xml");
    WriteFeedData({{"Item B", "http://127.0.0.1/b", "2026-Dec-13T08:00:00", true, "text", ""},
                   {"Item A", "http://127.0.0.1/a", "2026-Dec-14T08:00:00", false, "text", ""}},
                  "20261214080000");
    frmViewFeed* feed = Open(url, false, "Shared");
    ASSERT_NE(feed, nullptr);
    ASSERT_EQ(Titles(feed).size(), 2);

    // Another program on the same folder stored two items meanwhile; the feed serves
    // nothing newer.
    WriteFeedData({{"Item B", "http://127.0.0.1/b", "2026-Dec-13T08:00:00", true, "text", ""},
                   {"Item A", "http://127.0.0.1/a", "2026-Dec-14T08:00:00", false, "text", ""},
                   {"Item C", "http://127.0.0.1/c", "2026-Dec-15T09:00:00", false, "text", ""},
                   {"Item D", "http://127.0.0.1/d", "2026-Dec-15T12:00:00", false, "text", ""}},
                  "20261215120000");
    server_.Route("/feed.xml", HttpResponse::Ok(Rss(kItemD + kItemC + kItemA + kItemB)));
    mFeedWindows::OpenFeed("Shared", kFeedId, url, kFeedRss, true);
    WaitForLoad(feed);
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 1);
    EXPECT_EQ(Titles(feed), QStringList({"Item D", "Item C", "Item A", "Item B"}));
    EXPECT_TRUE(feed->lstItems()->Row(0).Bold);
    EXPECT_FALSE(feed->lstItems()->Row(3).Bold);
    EXPECT_EQ(feed->Caption(), "Shared [new]");
    EXPECT_EQ(StoredItems().Items.size(), 4);
}

TEST_F(FeedWindowServer, AWindowReTargetedWithinItsStartDelayListsTheStoredItems) {
    const QString url = Url("/feed.xml");
    WriteFeedData({{"Item B", "http://127.0.0.1/b", "2026-Dec-13T08:00:00", true, "text", ""},
                   {"Item A", "http://127.0.0.1/a", "2026-Dec-14T08:00:00", false, "text", ""}},
                  "20261214080000");

    // "Open Feed in Work area", then at once "Check for New Feed Items...".
    mFeedWindows::OpenFeed("Quick", kFeedId, url, kFeedRss, false);
    frmViewFeed* feed = Window(url);
    ASSERT_NE(feed, nullptr);
    QTimer& delay = feed->Engine().tmrDelay();
    ASSERT_TRUE(delay.isActive());
    // The start delay ends while the check waits for its answer, which comes only then
    // (after the delay's own load has run and found the window busy).
    HttpResponse answer = HttpResponse::Ok(Rss(kItemA + kItemB));
    answer.held = true;
    answer.whenRequested = [this, &delay] {
        if (!delay.isActive()) {
            server_.Release("/feed.xml");
            return;
        }
        QObject::connect(
            &delay, &QTimer::timeout, &delay, [this] { server_.Release("/feed.xml"); }, Qt::QueuedConnection);
    };
    server_.Route("/feed.xml", answer);
    mFeedWindows::OpenFeed("Quick", kFeedId, url, kFeedRss, true);
    WaitForLoad(feed);
    EXPECT_EQ(server_.RequestCount("/feed.xml"), 1);
    EXPECT_EQ(Titles(feed), QStringList({"Item A", "Item B"}));
    EXPECT_TRUE(feed->lstItems()->Row(0).Bold);
    EXPECT_FALSE(feed->lstItems()->Row(1).Bold);
    EXPECT_EQ(feed->Caption(), "Quick");
    EXPECT_EQ(StoredItems().Items.size(), 2);
}
