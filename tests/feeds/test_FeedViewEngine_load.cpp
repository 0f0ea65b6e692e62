// The feed window's engine against a real HTTP server on 127.0.0.1: fetch, time-outs,
// captions and new-item detection.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTime>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "core/mUtil.h"
#include "core/platform/AppPath.h"
#include "core/platform/Connection.h"
#include "feeds/AwayWork.h"
#include "feeds/FeedDates.h"
#include "feeds/FeedEvents.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/ItemKey.h"
#include "feeds/SliceClock.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/feeds/test_mScheduler_support.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/TestSupport.h"

using feed_tests::ReadFile;
using feed_tests::RecordingCaption;
using feed_tests::RecordingReporter;
using feed_tests::Rss;
using feed_tests::RssItem;
using feed_tests::WriteFile;
using testing_support::Fixture;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

QString DebugXml() { return mUtil::AddBackslash(platform::ProgramFolder()) + QStringLiteral("Debug.xml"); }

QStringList Captions(std::initializer_list<const char*> suffixes) {
    QStringList out;
    for (const char* s : suffixes) out << QStringLiteral("Feed") + QString::fromUtf8(s);
    return out;
}

class LoadFeedDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousProbe_ = platform::SetConnectionProbe([this] { return online; });
        // Every answer the tests serve must beat the request's time-out, which is only a
        // hang guard; a test of the time-out shortens it and holds the answer.
        FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400});
        engine = std::make_unique<FeedViewEngine>(list, caption, reporter);
        engine->SetFeedID(kFeed);
        engine->SetFeedCaption("Feed");
        engine->SetFeedURL(server.Url("/feed"));
        engine->SetFeedType(kFeedRss);
        engine->SetCheckForNewItems(true);
    }
    void TearDown() override {
        engine.reset();
        FeedFetch::SetTimeouts({});
        platform::SetConnectionProbe(std::move(previousProbe_));
    }
    FeedDataStore Store() const { return FeedDataStore(kFeed); }
    // An engine of the feed that checks it, owned by window: it goes with it.
    FeedViewEngine* WindowEngine(QObject* window) {
        auto* e = new FeedViewEngine(list, caption, reporter, window);
        e->SetFeedID(kFeed);
        e->SetFeedCaption("Feed");
        e->SetFeedURL(server.Url("/feed"));
        e->SetCheckForNewItems(true);
        return e;
    }

    TempProgramFolder folder;
    HttpTestServer server;
    MsgBoxRecorder boxes;
    MemoryItemList list;
    RecordingCaption caption;
    RecordingReporter reporter;
    std::unique_ptr<FeedViewEngine> engine;
    bool online = true;

private:
    platform::ConnectionProbe previousProbe_;
};

}  // namespace

TEST_F(LoadFeedDataTest, WorkedExampleStoresExactlyTwoItems) {
    const QByteArray body = Fixture("feeds/rss_worked_example.xml");
    server.Route("/feed", HttpResponse::Ok(body));
    ASSERT_TRUE(Store().SaveLatestKey("20261214090000"));
    // An item stored earlier stays listed.
    ASSERT_TRUE(Store().SaveNewItem(
        feed_tests::Item("Earlier", "https://worked.example.org/0", "13", "Dec", "2026", "07:00:00")));

    EXPECT_TRUE(engine->LoadFeedData(true));
    EXPECT_EQ(caption.captions,
              Captions({" (loading ...)", " (checking ...)", " (parsing ...)", " (updating ...)", " [new]"}));
    EXPECT_EQ(caption.refreshes, 5);
    EXPECT_EQ(caption.pumps, 5);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(reporter.parseFailures.isEmpty());
    EXPECT_TRUE(engine->HasNewItems());
    EXPECT_FALSE(engine->StillExecuting());
    EXPECT_FALSE(engine->IsLoading());
    EXPECT_EQ(engine->ParsedItems().size(), 3);
    EXPECT_EQ(engine->LatestKey(), "20261215114706");

    // One request, with no-cache and no user agent of the program's own.
    ASSERT_EQ(server.RequestCount("/feed"), 1);
    const auto request = server.Requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
    EXPECT_FALSE(request.headers.value("user-agent").contains("Tolvane"));

    // The list: newest first, the new rows bold and unread.
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.Row(0), (ItemRow{"Eleven forty-seven", "15 Dec 2026; 11:47:06 AM", "20261215114706",
                                    "https://worked.example.org/3", true, kIconUnread}));
    EXPECT_EQ(list.Row(1), (ItemRow{"Ten o'clock", "14 Dec 2026; 10:00:00 AM", "20261214100000",
                                    "https://worked.example.org/2", true, kIconUnread}));
    EXPECT_EQ(list.Row(2).Title, "Earlier");
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(list.SortKey(), kColumnDateSort);
    EXPECT_EQ(list.SortOrder(), Qt::DescendingOrder);

    // The file gained the two items, oldest first, and the newest key.
    const FeedDataContents c = Store().Read();
    ASSERT_EQ(c.Items.size(), 3);
    EXPECT_EQ(c.Items[1].Title, "Ten o'clock");
    EXPECT_EQ(c.Items[2].Title, "Eleven forty-seven");
    EXPECT_EQ(c.Items[2].Date, "2026-Dec-15T11:47:06");
    EXPECT_EQ(c.LatestKey, "20261215114706");

    // The fetched text is FeedData and "Debug.xml".
    EXPECT_EQ(engine->FeedData(), QString::fromUtf8(body));
    EXPECT_EQ(ReadFile(DebugXml()), body + "\r\n");

    // The next check finds nothing new: nothing stored, the key not rewritten, " [new]" gone.
    const QByteArray before = ReadFile(Store().Path());
    caption.captions.clear();
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_EQ(caption.captions, Captions({" (checking ...)", " (parsing ...)", " (updating ...)", ""}));
    EXPECT_FALSE(engine->HasNewItems());
    EXPECT_EQ(ReadFile(Store().Path()), before);
    EXPECT_EQ(list.RowCount(), 3);
}

TEST_F(LoadFeedDataTest, WithoutCheckingOnlyTheFileIsListed) {
    server.Route("/feed", HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml")));
    engine->SetCheckForNewItems(false);
    EXPECT_TRUE(engine->LoadFeedData(true));
    EXPECT_EQ(caption.captions, Captions({" (loading ...)", ""}));
    EXPECT_EQ(server.Requests().size(), 0);
    EXPECT_FALSE(QFile::exists(DebugXml()));
}

TEST_F(LoadFeedDataTest, ErrorPageIsTheBodyAndTheParserSaysSo) {
    server.Route("/feed", HttpResponse::Status(404, "<html><body>Not Found</body></html>"));
    engine->SetFeedData("previous");
    EXPECT_TRUE(engine->FetchFeed());
    EXPECT_EQ(engine->FeedData(), "<html><body>Not Found</body></html>");
    EXPECT_EQ(ReadFile(DebugXml()), "<html><body>Not Found</body></html>\r\n");

    EXPECT_TRUE(engine->LoadFeedData(false));
    ASSERT_EQ(reporter.parseFailures.size(), 1);
    EXPECT_EQ(reporter.parseFailures[0], std::make_pair(FeedParserKind::Rss, ParseFailure::WrongType));
    EXPECT_EQ(caption.captions.last(), "Feed");
    EXPECT_FALSE(Store().Exists());
}

TEST_F(LoadFeedDataTest, SlowServerCancelKeepsFeedData) {
    // Never answered: only the time-out ends the wait. Once the request waits at the server,
    // the time-out comes at once instead of after the whole time.
    HttpResponse silent = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    silent.held = true;
    silent.whenRequested = [this] { engine->tmrTimeout().start(0); };
    server.Route("/feed", silent);
    engine->SetFeedData("previous");
    boxes.Answer(platform::vbCancel);
    EXPECT_FALSE(engine->FetchFeed());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Server did not respond in timely manner. Application failed to fetch Feed Data!");
    EXPECT_EQ(boxes.Last().title, "Server Timeout!");
    EXPECT_EQ(boxes.Last().style, platform::vbExclamation | platform::vbRetryCancel);
    EXPECT_EQ(engine->FeedData(), "previous");
    EXPECT_FALSE(engine->StillExecuting());
    EXPECT_FALSE(engine->tmrTimeout().isActive());
    EXPECT_TRUE(engine->TimedOut());
    EXPECT_FALSE(QFile::exists(DebugXml()));

    // Through LoadFeedData: nothing parsed, the caption ends plain.
    boxes.Answer(platform::vbCancel);
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_EQ(caption.captions, Captions({" (checking ...)", ""}));
    EXPECT_TRUE(engine->ParsedItems().isEmpty());
}

TEST_F(LoadFeedDataTest, RetryStartsANewWait) {
    const QByteArray body = Fixture("feeds/rss_worked_example.xml");
    int calls = 0;
    server.Route("/feed", [&](const testing_support::HttpRequestRecord&) {
        HttpResponse r = HttpResponse::Ok(body);
        if (++calls == 1) {
            // Never answered: once it waits at the server, its time-out comes at once.
            r.held = true;
            r.whenRequested = [this] { engine->tmrTimeout().start(0); };
        }
        return r;
    });
    boxes.Answer(platform::vbRetry);
    EXPECT_TRUE(engine->FetchFeed());
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_EQ(server.RequestCount("/feed"), 2);
    EXPECT_EQ(engine->FeedData(), QString::fromUtf8(body));
    EXPECT_FALSE(engine->TimedOut());
    EXPECT_FALSE(engine->tmrTimeout().isActive());
}

TEST_F(LoadFeedDataTest, AnswerWithinTheTimeOutIsOneAttempt) {
    // The answer comes once the request waits for it.
    HttpResponse r = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    r.held = true;
    r.whenRequested = [this] { server.Release("/feed"); };
    server.Route("/feed", r);
    EXPECT_TRUE(engine->FetchFeed());
    EXPECT_EQ(server.RequestCount("/feed"), 1);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(LoadFeedDataTest, RefusedAddressEndsTheFetch) {
    for (const char* url :
         {"ftp://127.0.0.1/feed", "not an address", "", "file:///etc/passwd", "javascript:alert(1)"}) {
        boxes.Clear();
        engine->SetFeedURL(QString::fromUtf8(url));
        engine->SetFeedData("previous");
        EXPECT_FALSE(engine->FetchFeed()) << url;
        ASSERT_EQ(boxes.Count(), 1) << url;
        EXPECT_EQ(boxes.Last().title, "Invalid Feed URL!");
        EXPECT_EQ(boxes.Last().style, platform::vbExclamation);
        EXPECT_EQ(engine->FeedData(), "previous");
        EXPECT_FALSE(engine->StillExecuting());
        EXPECT_FALSE(engine->tmrTimeout().isActive());
    }
    EXPECT_FALSE(QFile::exists(DebugXml()));
}

TEST_F(LoadFeedDataTest, NoAnswerAtAllIsAFailedConnection) {
    HttpResponse dropped;
    dropped.dropConnection = true;
    server.Route("/feed", dropped);
    engine->SetFeedData("previous");
    boxes.Answer(platform::vbRetry);
    boxes.Answer(platform::vbCancel);
    EXPECT_FALSE(engine->FetchFeed());
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Last().title, "Connection Failed!");
    EXPECT_TRUE(boxes.Last().prompt.startsWith("Application failed to connect to the Feed server."));
    EXPECT_EQ(boxes.Last().style, platform::vbExclamation | platform::vbRetryCancel);
    // (The network layer may itself resend once on a dropped connection.)
    EXPECT_GE(server.RequestCount("/feed"), 2);
    EXPECT_EQ(engine->FeedData(), "previous");
    EXPECT_FALSE(engine->StillExecuting());
}

TEST_F(LoadFeedDataTest, WorkingOffline) {
    server.Route("/feed", HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml")));
    online = false;
    boxes.Answer(platform::vbCancel);
    EXPECT_TRUE(engine->LoadFeedData(false));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Working Offline?");
    EXPECT_EQ(boxes.Last().prompt,
              "Cannot check Feed URL for new Items, Application failed to access Internet on this machine. Please make "
              "sure you're connected to Internet and Firewall application (if any) is configured properly to grant "
              "Internet access for Pellamy");
    EXPECT_EQ(boxes.Last().style, platform::vbExclamation | platform::vbRetryCancel);
    EXPECT_EQ(caption.captions, Captions({""}));
    EXPECT_EQ(server.Requests().size(), 0);

    // Retry tests again; once connected, the check runs.
    boxes.Clear();
    caption.captions.clear();
    boxes.Answer([this](const platform::MsgBoxRequest&) {
        online = true;
        return platform::vbRetry;
    });
    EXPECT_TRUE(engine->LoadFeedData(false));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Working Offline?");
    EXPECT_EQ(caption.captions.last(), "Feed [new]");
    EXPECT_EQ(server.RequestCount("/feed"), 1);
}

TEST_F(LoadFeedDataTest, GzipRedirectAndCharset) {
    HttpResponse r;
    r.body = Fixture("feeds/rss_windows1252.xml");
    r.gzip = true;
    r.headers.append(qMakePair(QByteArray("Content-Type"),
                               QByteArray("application/rss+xml")));  // the declaration names the encoding
    server.Route("/real", r);
    server.Route("/feed", HttpResponse::Redirect("/real"));
    EXPECT_TRUE(engine->LoadFeedData(false));
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Row(0).Title, QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e for \u20ac5 \u2013 it\u2019s back"));
    EXPECT_EQ(list.Row(0).DateSort, "20261205080000");
    EXPECT_EQ(list.Row(0).PublishedOn, "5 Dec 2026; 8:00:00 AM");
    // "Debug.xml" is UTF-8 text.
    EXPECT_TRUE(QString::fromUtf8(ReadFile(DebugXml())).contains(QStringLiteral("Cr\u00e8me")));

    // A charset in Content-Type wins.
    HttpResponse latin = HttpResponse::Ok(Rss(RssItem("Gr\xfc\xdf"
                                                      "e",
                                                      "https://x.example.org/g", "Sun, 6 Dec 2026 08:00:00 GMT")),
                                          "text/xml; charset=ISO-8859-1");
    server.Route("/feed", latin);
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_EQ(list.Row(0).Title, QStringLiteral("Gr\u00fc\u00dfe"));
}

TEST_F(LoadFeedDataTest, ParserFollowsTheFeedType) {
    server.Route("/rss", HttpResponse::Ok(Fixture("feeds/rss_podcast.xml")));
    server.Route("/atom", HttpResponse::Ok(Fixture("feeds/atom_links.xml")));
    struct Case {
        int type;
        const char* path;
        int rows;
    };
    for (const Case& c :
         {Case{kFeedPodcast, "/rss", 2}, Case{kFeedAtom, "/atom", 3}, Case{5, "/rss", 0}, Case{kFeedAtom, "/rss", 0}}) {
        MemoryItemList rows;
        RecordingCaption captions;
        RecordingReporter failures;
        const QString id = mUtil::CreateGUID();
        FeedViewEngine e(rows, captions, failures);
        e.SetFeedID(id);
        e.SetFeedCaption("Feed");
        e.SetFeedURL(server.Url(c.path));
        e.SetFeedType(c.type);
        e.SetCheckForNewItems(true);
        EXPECT_TRUE(e.LoadFeedData(false));
        EXPECT_EQ(rows.RowCount(), c.rows) << c.type << c.path;
        EXPECT_EQ(FeedDataStore(id).Read().Items.size(), c.rows);
        // Every type runs through the same caption states.
        EXPECT_EQ(captions.captions.size(), 4);
        EXPECT_EQ(failures.parseFailures.size(), c.type == kFeedAtom && c.rows == 0 ? 1 : 0);
    }
}

TEST_F(LoadFeedDataTest, UndatedItemsAreStoredOnceAndKeepTheKey) {
    server.Route("/feed",
                 HttpResponse::Ok(Rss(RssItem("Dated", "https://x.example.org/d", "Tue, 15 Dec 2026 11:47:06 GMT") +
                                      RssItem("Undated", "https://x.example.org/u", ""))));
    EXPECT_TRUE(engine->LoadFeedData(true));
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Row(1),
              (ItemRow{"Undated", "No Date Info Provided", "0", "https://x.example.org/u", true, kIconUnread}));
    EXPECT_EQ(engine->LatestKey(), "20261215114706");
    EXPECT_EQ(Store().LoadLatestKey(), "20261215114706");

    for (int check = 0; check < 3; ++check) {
        EXPECT_TRUE(engine->LoadFeedData(check == 0));
        EXPECT_FALSE(engine->HasNewItems());
    }
    EXPECT_EQ(Store().Read().Items.size(), 2);
    EXPECT_EQ(Store().LoadLatestKey(), "20261215114706");
}

TEST_F(LoadFeedDataTest, FileThatDoesNotTakeTheItemsIsReported) {
    server.Route("/feed", HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml")));
    WriteFile(Store().Path(), "<data><items>");
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_EQ(list.RowCount(), 3);  // listed for now
    ASSERT_EQ(reporter.dataFailures.size(), 1);
    EXPECT_EQ(reporter.dataFailures[0], FeedDataFailure::SaveFailed);
    EXPECT_EQ(ReadFile(Store().Path()), "<data><items>");
}

TEST_F(LoadFeedDataTest, SecondLoadWhileOneRunsIsRefused) {
    bool second = true;
    bool busySeen = false;
    // While the first load waits for its answer, a second one is asked for.
    HttpResponse slow = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    slow.held = true;
    slow.whenRequested = [&] {
        busySeen = engine->StillExecuting() && engine->IsLoading();
        second = engine->LoadFeedData(true);
        server.Release("/feed");
    };
    server.Route("/feed", slow);
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(second);
    EXPECT_EQ(server.RequestCount("/feed"), 1);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(Store().Read().Items.size(), 3);
    EXPECT_FALSE(engine->IsLoading());
    // Once done, the next load runs.
    EXPECT_TRUE(engine->LoadFeedData(false));
}

TEST_F(LoadFeedDataTest, WindowClosedDuringTheWaitEndsIt) {
    auto* window = new QObject;
    // Never answered: the window closes while the load waits (the time-out is a hang guard).
    HttpResponse slow = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    slow.held = true;
    slow.whenRequested = [window] { delete window; };
    server.Route("/feed", slow);
    QPointer<FeedViewEngine> owned = WindowEngine(window);
    owned->LoadFeedData(true);
    EXPECT_TRUE(owned.isNull());
    // Nothing was touched after the close.
    EXPECT_EQ(caption.captions.last(), "Feed (checking ...)");
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_FALSE(QFile::exists(DebugXml()));
}

TEST_F(LoadFeedDataTest, CancelEndsTheWaitAndDetaches) {
    // Never answered: the load is cancelled while it waits (the time-out is a hang guard).
    HttpResponse slow = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    slow.held = true;
    slow.whenRequested = [this] { engine->Cancel(); };
    server.Route("/feed", slow);
    engine->LoadFeedData(true);
    EXPECT_TRUE(engine->IsCancelled());
    EXPECT_FALSE(engine->StillExecuting());
    EXPECT_FALSE(engine->IsLoading());
    EXPECT_FALSE(engine->tmrTimeout().isActive());
    EXPECT_EQ(caption.captions.last(), "Feed (checking ...)");
    EXPECT_EQ(boxes.Count(), 0);
    // A cancelled engine loads no more.
    EXPECT_FALSE(engine->LoadFeedData(true));
    EXPECT_FALSE(engine->FetchFeed());
    engine->StartLoadDelay();
    EXPECT_FALSE(engine->tmrDelay().isActive());
    EXPECT_EQ(caption.captions.last(), "Feed (checking ...)");
}

TEST_F(LoadFeedDataTest, WindowClosedDuringABoxOrACaption) {
    // Never answered: once it waits at the server, its time-out comes at once.
    QPointer<FeedViewEngine> e;
    HttpResponse silent = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    silent.held = true;
    silent.whenRequested = [&] {
        if (e) e->tmrTimeout().start(0);
    };
    server.Route("/slow", silent);
    server.Route("/feed", HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml")));

    // Closed while the time-out box is open: the answer Retry is not acted on.
    auto* window = new QObject;
    e = new FeedViewEngine(list, caption, reporter, window);
    e->SetFeedURL(server.Url("/slow"));
    int shown = 0;
    {
        const feed_tests::ScopedMsgBoxHandler closeAndRetry([&](const platform::MsgBoxRequest&) {
            ++shown;
            delete window;
            return platform::vbRetry;
        });
        EXPECT_FALSE(e->FetchFeed());
    }
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(server.RequestCount("/slow"), 1);

    // Closed while a caption change pumps messages: the load stops there.
    window = new QObject;
    e = WindowEngine(window);
    caption.captions.clear();
    caption.onPump = [&] {
        if (caption.current.endsWith("(parsing ...)")) delete window;
    };
    e->LoadFeedData(false);
    caption.onPump = nullptr;
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ(caption.captions, Captions({" (checking ...)", " (parsing ...)"}));
    EXPECT_FALSE(Store().Exists());
}

TEST_F(LoadFeedDataTest, AWindowClosedInAPauseOfTheParseTheStoreOrTheListingIsLeftAlone) {
    SliceClock::SetSliceMs(0);  // a pause after every item
    server.Route("/feed", HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml")));
    const QStringList newRows = {"Eleven forty-seven", "Ten o'clock"};

    // Left open, the window stores and lists what a check without pauses does.
    ASSERT_TRUE(Store().SaveLatestKey("20261214090000"));
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_GT(caption.pumps, 4);  // pauses besides the four captions
    EXPECT_EQ(caption.current, "Feed [new]");
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Row(0).Title, newRows[0]);
    EXPECT_EQ(list.Row(1).Title, newRows[1]);
    EXPECT_EQ(Store().Read().Items.size(), 2);
    EXPECT_EQ(engine->LatestKey(), "20261215114706");

    const struct {
        const char* name;
        const char* stage;
        int storedAfter;
    } cases[] = {{"closed while its document is parsed", "(parsing ...)", 0},
                 {"closed while its items are stored", "(updating ...)", 0},
                 {"closed while its rows are made", "(updating ...)", 2}};
    for (const auto& c : cases) {
        QFile::remove(Store().Path());
        ASSERT_TRUE(Store().SaveLatestKey("20261214090000"));
        list.Clear();
        auto* window = new QObject;
        QPointer<FeedViewEngine> e = WindowEngine(window);
        int stagePumps = 0;
        caption.onPump = [&] {
            if (!caption.current.endsWith(c.stage)) return;
            // The first pump is the caption's; the pauses follow.
            if (++stagePumps < 2 || Store().Read().Items.size() != c.storedAfter) return;
            delete window;
        };
        e->LoadFeedData(false);
        caption.onPump = nullptr;
        EXPECT_TRUE(e.isNull()) << c.name;
        EXPECT_EQ(list.RowCount(), 0) << c.name;
        const FeedDataContents stored = Store().Read();
        EXPECT_EQ(stored.Items.size(), c.storedAfter) << c.name;
        EXPECT_EQ(stored.LatestKey, c.storedAfter ? "20261215114706" : "20261214090000") << c.name;
    }
    SliceClock::SetSliceMs(-1);
}

// A large answer is decoded and its copy "Debug.xml" written while the window answers,
// before the parse and the store pause as well; closed in such a pause, the window is left
// alone and nothing is stored.
TEST_F(LoadFeedDataTest, ALargeAnswerIsDecodedAndCopiedWhileTheWindowAnswers) {
    SliceClock::SetSliceMs(0);  // every wait pauses at once
    // Three items, one of them with 20 MB of text.
    const QByteArray document = Rss(RssItem("Big", "https://x/big", "Tue, 15 Dec 2026 10:00:00 GMT")
                                        .replace("about Big", QByteArray(20 << 20, 'x')) +
                                    RssItem("Two", "https://x/2", "Tue, 15 Dec 2026 09:00:00 GMT") +
                                    RssItem("One", "https://x/1", "Tue, 15 Dec 2026 08:00:00 GMT"));
    server.Route("/feed", HttpResponse::Ok(document));
    // After the caption's own pump: the pauses of the decoding (no text yet) and of the copy.
    int decodingPumps = 0, copyingPumps = 0, checkingPumps = 0;
    caption.onPump = [&] {
        if (caption.current != "Feed (checking ...)" || ++checkingPumps == 1) return;
        ++(engine->FeedData().isEmpty() ? decodingPumps : copyingPumps);
    };
    EXPECT_TRUE(engine->LoadFeedData(false));
    caption.onPump = nullptr;
    EXPECT_GE(decodingPumps, 1);
    EXPECT_GE(copyingPumps, 1);
    EXPECT_EQ(ReadFile(DebugXml()), document + "\r\n");
    const FeedDataContents stored = Store().Read();
    ASSERT_EQ(stored.Items.size(), 3);
    EXPECT_EQ(stored.Items[2].Description.size(), 20 << 20);
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.Row(0).Title, "Big");
    EXPECT_EQ(caption.current, "Feed [new]");

    // Closed in the first pause after the answer came: nothing is stored or listed, and a
    // copy of the answer, if one was begun, is whole.
    QFile::remove(Store().Path());
    QFile::remove(DebugXml());
    list.Clear();
    auto* window = new QObject;
    QPointer<FeedViewEngine> e = WindowEngine(window);
    int pumps = 0;
    caption.onPump = [&] {
        if (caption.current == "Feed (checking ...)" && ++pumps == 2) delete window;
    };
    e->LoadFeedData(false);
    caption.onPump = nullptr;
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(QFile::exists(Store().Path()));
    if (QFile::exists(DebugXml())) {
        EXPECT_EQ(ReadFile(DebugXml()), document + "\r\n");
    }
    SliceClock::SetSliceMs(-1);
}

TEST_F(LoadFeedDataTest, TwoWindowsFetchingAtOnce) {
    // The other window fetches while this one waits; this one's answer comes after.
    bool otherDone = false;
    HttpResponse slow =
        HttpResponse::Ok(Rss(RssItem("Slow", "https://x.example.org/s", "Tue, 15 Dec 2026 11:47:06 GMT")));
    slow.held = true;
    FeedViewEngine* otherEngine = nullptr;
    slow.whenRequested = [&] {
        otherDone = otherEngine->LoadFeedData(false);
        server.Release("/slow");
    };
    server.Route("/slow", slow);
    server.Route("/fast",
                 HttpResponse::Ok(Rss(RssItem("Fast", "https://x.example.org/f", "Tue, 15 Dec 2026 11:47:06 GMT"))));
    MemoryItemList otherList;
    RecordingCaption otherCaption;
    FeedViewEngine other(otherList, otherCaption, reporter);
    other.SetFeedID(mUtil::CreateGUID());
    other.SetFeedCaption("Other");
    other.SetFeedURL(server.Url("/fast"));
    other.SetCheckForNewItems(true);
    otherEngine = &other;
    engine->SetFeedURL(server.Url("/slow"));
    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(otherList.Row(0).Title, "Fast");
    EXPECT_EQ(list.Row(0).Title, "Slow");
    // "Debug.xml" holds the answer of the wait that ended last.
    EXPECT_TRUE(ReadFile(DebugXml()).contains("Slow"));
}

TEST_F(LoadFeedDataTest, DelayStartsTheFirstLoadOnce) {
    FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 150});
    server.Route("/feed", HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml")));
    QElapsedTimer clock;
    clock.start();
    engine->StartLoadDelay();
    engine->StartLoadDelay();
    EXPECT_TRUE(engine->tmrDelay().isActive());
    EXPECT_TRUE(caption.captions.isEmpty());
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !caption.captions.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_EQ(caption.captions.first(), "Feed (loading ...)");
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !engine->IsLoading() && caption.captions.size() >= 5; }));
    // Its delay no longer runs and its load has ended: no second load can follow.
    EXPECT_FALSE(engine->tmrDelay().isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.RequestCount("/feed"), 1);
}

// A load of the stored items refused while a check waits is done by that check before it
// ends: the list never stays emptier than the file.
TEST_F(LoadFeedDataTest, ALoadOfTheStoredItemsRefusedWhileACheckWaitsIsDoneByTheCheck) {
    bool second = true;
    // While the check waits for its answer, a load of the stored items is asked for.
    HttpResponse slow = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    slow.held = true;
    slow.whenRequested = [&] {
        second = engine->LoadFeedData(true);
        server.Release("/feed");
    };
    server.Route("/feed", slow);
    ASSERT_TRUE(
        Store().SaveNewItem(feed_tests::Item("Read", "https://worked.example.org/1", "14", "Dec", "2026", "08:00:00")));
    ASSERT_TRUE(Store().SaveNewItem(
        feed_tests::Item("Unread", "https://worked.example.org/3", "15", "Dec", "2026", "11:47:06")));
    ASSERT_TRUE(feed_tests::MarkRead(Store(), "https://worked.example.org/1"));
    ASSERT_TRUE(Store().SaveLatestKey("20261231000000"));

    EXPECT_TRUE(engine->LoadFeedData(false));
    EXPECT_FALSE(second);
    EXPECT_EQ(server.RequestCount("/feed"), 1);
    // Listed as the file says: read state included, nothing stored twice.
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Row(0).Title, "Unread");
    EXPECT_TRUE(list.Row(0).Bold);
    EXPECT_EQ(list.Row(1).Title, "Read");
    EXPECT_FALSE(list.Row(1).Bold);
    EXPECT_EQ(caption.current, "Feed");
    EXPECT_EQ(Store().Read().Items.size(), 2);
    EXPECT_FALSE(engine->IsLoading());
}

// Items another check stored are listed at the end of the load that ran meanwhile, and
// only once.
TEST_F(LoadFeedDataTest, ItemsStoredByAnotherCheckDuringALoadAreListedWhenItEnds) {
    // While the load waits for its answer, the scheduled check stores an item of the same
    // feed.
    HttpResponse slow = HttpResponse::Ok(Fixture("feeds/rss_worked_example.xml"));
    slow.held = true;
    slow.whenRequested = [this] {
        EXPECT_TRUE(Store().SaveNewItem(
            feed_tests::Item("Elsewhere", "https://other.example.org/1", "31", "Dec", "2026", "08:00:00")));
        FeedEvents::Instance().AnnounceItemsStored(kFeed);
        FeedEvents::Instance().AnnounceItemsStored(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        server.Release("/feed");
    };
    server.Route("/feed", slow);
    ASSERT_TRUE(Store().SaveLatestKey("20261231000000"));

    EXPECT_TRUE(engine->LoadFeedData(true));
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Row(0).Title, "Elsewhere");
    EXPECT_TRUE(list.Row(0).Bold);
    EXPECT_EQ(caption.current, "Feed [new]");
    QCoreApplication::processEvents();
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(Store().Read().Items.size(), 1);
}

// ---- Items the scheduled check stores while the window is open --------------------------

namespace {

enum class InThePause { Nothing, StartTimer, CheckCommand };

struct PauseCase {
    const char* name;
    bool windowLoaded;  // the window lists what the file held before the scheduled check
    InThePause run;     // what starts in the first pause of the window's listing
    int requests;       // of the feed, the scheduled check's included
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<PauseCase>& info) {
    switch (info.param.run) {
    case InThePause::Nothing: return "Nothing";
    case InThePause::StartTimer: return "StartTimer";
    case InThePause::CheckCommand: return "CheckCommand";
    }
    return {};
}

class ListingPauseTest : public LoadFeedDataTest, public ::testing::WithParamInterface<PauseCase> {
protected:
    void TearDown() override {
        caption.onPump = nullptr;
        SliceClock::SetSliceMs(-1);
        LoadFeedDataTest::TearDown();
    }

    // n items a minute apart, the oldest first.
    static QList<FeedItemRecord> Items(int n) {
        QList<FeedItemRecord> items;
        for (int i = 0; i < n; ++i) {
            const QString time = QTime(10, 0).addSecs(60 * i).toString("HH:mm:ss");
            items << feed_tests::Item(QStringLiteral("Item %1").arg(i),
                                      QStringLiteral("https://t.example.org/%1").arg(i), "15", "Dec", "2026", time);
        }
        return items;
    }

    // The feed as its server gives it, newest first.
    static QByteArray Served(const QList<FeedItemRecord>& items) {
        QByteArray body;
        for (const FeedItemRecord& item : items) {
            body.prepend(
                RssItem(item.Title.toUtf8(), item.Link.toUtf8(), "Tue, 15 Dec 2026 " + item.Time.toUtf8() + " GMT"));
        }
        return Rss(body);
    }
};

}  // namespace

// The scheduled check stores 30 items of a feed whose window is open; the window lists
// them from the file and pauses after every row. Whatever starts in a pause (the window's
// start timer, "Check for New Feed Items..."), the list ends with every stored item once,
// in the read state the file holds, and the file stays as the scheduled check left it.
TEST_P(ListingPauseTest, ItemsStoredByTheScheduledCheckAreListedOnceWhateverStartsInAPause) {
    const PauseCase& c = GetParam();
    const QList<FeedItemRecord> items = Items(50);
    // 20 items stored before, 5 of them read since.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Store().SaveNewItem(items[i]));
    ASSERT_TRUE(Store().SaveLatestKey(FeedDates::DateKey(items[19])));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(feed_tests::MarkRead(Store(), items[i].Link));
    if (c.windowLoaded) {
        engine->SetCheckForNewItems(false);
        ASSERT_TRUE(engine->LoadFeedData(true));
        ASSERT_EQ(list.RowCount(), 20);
    }

    server.Route("/feed", HttpResponse::Ok(Served(items)));
    scheduler_tests::WriteSchedule(folder,
                                   QList<FeedRecord>{scheduler_tests::Feed(kFeed, server.Url("/feed"), "Feed")});
    SliceClock::SetSliceMs(0);  // a pause after every row
    FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 0});
    bool paused = false;
    QByteArray stored;
    caption.onPump = [&] {
        if (std::exchange(paused, true)) return;
        stored = ReadFile(Store().Path());
        switch (c.run) {
        case InThePause::Nothing: break;
        case InThePause::StartTimer:
            // The window opened by a double click on the feed; its start timer fires now.
            engine->SetCheckForNewItems(true);
            engine->StartLoadDelay();
            EXPECT_TRUE(testing_support::WaitUntil([&] { return !engine->tmrDelay().isActive(); }));
            break;
        case InThePause::CheckCommand:
            // What the command does to the open window of its feed.
            engine->SetCheckForNewItems(true);
            engine->LoadFeedData(false);
            break;
        }
    };
    mScheduler::ExecuteSchedule();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return paused && !engine->IsLoading(); }));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    const FeedDataContents file = Store().Read();
    ASSERT_EQ(file.Items.size(), 50);
    EXPECT_EQ(ReadFile(Store().Path()), stored);
    EXPECT_EQ(server.RequestCount("/feed"), c.requests);
    ASSERT_EQ(list.RowCount(), 50);
    QHash<QString, bool> read;
    for (const StoredItem& item : file.Items) read.insert(ItemKey::RowKey(item.Link, item.Id), item.Read);
    QSet<QString> listed;
    for (int i = 0; i < list.RowCount(); ++i) {
        const ItemRow row = list.Row(i);
        SCOPED_TRACE(row.Title.toStdString());
        EXPECT_TRUE(read.contains(row.Tag));
        EXPECT_FALSE(listed.contains(row.Tag)) << "listed twice";
        listed.insert(row.Tag);
        EXPECT_EQ(row.Bold, !read.value(row.Tag));
        EXPECT_EQ(row.Icon, read.value(row.Tag) ? kIconRead : kIconUnread);
    }
    EXPECT_EQ(list.Row(0).Title, "Item 49");
    EXPECT_EQ(list.Row(49).Title, "Item 0");
    EXPECT_FALSE(engine->IsLoading());
}

INSTANTIATE_TEST_SUITE_P(
    ListingPause, ListingPauseTest,
    ::testing::Values(PauseCase{"nothing runs in the pause", false, InThePause::Nothing, 1},
                      PauseCase{"the window's start timer fires in the pause", false, InThePause::StartTimer, 2},
                      PauseCase{"Check for New Feed Items... starts in the pause", true, InThePause::CheckCommand, 2}),
    CaseName);
