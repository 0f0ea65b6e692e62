// The scheduled check against real HTTP servers on 127.0.0.1: the log line by line,
// what is stored, what the popup receives, and the check's guards.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

#include "core/mUtil.h"
#include "core/platform/Connection.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedEvents.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/mScheduler.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/feeds/HeldSaves.h"
#include "tests/feeds/test_mScheduler_support.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/TestSupport.h"

using scheduler_tests::CheckMoment;
using scheduler_tests::Feed;
using scheduler_tests::FixedLogClock;
using scheduler_tests::kLogFile;
using scheduler_tests::kStamp;
using scheduler_tests::LogLines;
using scheduler_tests::PopupRecorder;
using scheduler_tests::ScheduleConfig;
using scheduler_tests::WriteSchedule;
using testing_support::Fixture;
using testing_support::HttpRequestRecord;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

const QString kFeedA = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString kFeedB = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
const QString kFeedC = QStringLiteral("0F0F0F0F-1E1E-2D2D-3C3C-4B4B4B4B4B4B");
const QString kFeedD = QStringLiteral("9A8B7C6D-5E4F-3A2B-1C0D-E9F8A7B6C5D4");
const QString kFeedE = QStringLiteral("12345678-9ABC-DEF0-1234-56789ABCDEF0");
const QString kFeedF = QStringLiteral("FEDCBA98-7654-3210-FEDC-BA9876543210");

const QString kEquals = QString(70, QLatin1Char('='));
const QString kSending = QStringLiteral("    Sending Request to Source Server ...");
const QString kSent = QStringLiteral("    Request Sent, Waiting for Server Response ...");
const QString kParsing = QStringLiteral("    Parsing Feed content ...");
const QString kDone = QStringLiteral("    Done!");
const QString kTimedOut =
    QStringLiteral("--> Error: Server did not respond in timely manner. Application failed to fetch Feed Data!");
const QString kNoConnection = QStringLiteral(
    "--> Error: Application failed to access Internet. Either machine is not connected to Internet or Firewall blocked "
    "application.");

QString Stamp() { return QString::fromUtf8(kStamp); }
QString Started() { return QStringLiteral("Scheduled Check Started (") + Stamp() + QLatin1Char(')'); }
QString Finished() { return QStringLiteral("Scheduled Check Finished (") + Stamp() + QLatin1Char(')'); }

// The start entry's lines.
QStringList StartLines() { return {kEquals, Started(), "", ""}; }
// A feed whose document arrived and was parsed, ending with the result line(s).
QStringList FetchedFeed(const QString& caption, const QStringList& result) {
    return QStringList{QStringLiteral("Checking ") + caption, kSending, kSent, kParsing} + result +
           QStringList{kDone, "", ""};
}
QStringList FinishLines() { return {Finished(), ""}; }

class ScheduledCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousProbe_ = platform::SetConnectionProbe([this] { return online; });
        previousCacheDeleter_ = mUtil::SetUrlCacheDeleter([this](const QString& entry) { cacheEntries << entry; });
        // Every answer the tests serve must beat the request's time-out, which is only a
        // hang guard; a test of the time-out shortens it for the request it holds.
        FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400});
        mScheduler::ScheduleActive = false;
    }
    void TearDown() override {
        FeedFetch::SetTimeouts({});
        mUtil::SetUrlCacheDeleter(std::move(previousCacheDeleter_));
        platform::SetConnectionProbe(std::move(previousProbe_));
        mScheduler::ScheduleActive = false;
    }

    QStringList Log() const { return LogLines(folder); }
    static FeedDataContents Stored(const QString& feedId) { return FeedDataStore(feedId).Read(); }
    static QString DataFile(const QString& feedId) { return FeedDataStore::PathFor(feedId); }
    // The first feed's file once its marks are saved: items items, the one of link read,
    // the rest unread, and the newest key of the two items the check stored.
    static void ExpectFileWithReadItem(int items, const QString& link) {
        ASSERT_TRUE(FeedDataWriter::Instance().Flush(DataFile(kFeedA)));
        const QByteArray bytes = feed_tests::ReadFile(DataFile(kFeedA));
        EXPECT_EQ(bytes.count("<item "), items);
        EXPECT_TRUE(bytes.contains("<item id=\"" + feed_tests::IdOf(link).toLatin1() + "\" status=\"1\">"));
        EXPECT_EQ(bytes.count("status=\"0\""), items - 1);
        EXPECT_TRUE(bytes.endsWith("<latest>20261215081500</latest></data>"));
    }
    QStringList PopupLines() const {
        if (popups.popups.isEmpty()) return {};
        return popups.popups.last()->lines;
    }

    TempProgramFolder folder;
    HttpTestServer server;
    FixedLogClock clock{CheckMoment()};
    PopupRecorder popups;
    bool online = true;
    QStringList cacheEntries;

private:
    platform::ConnectionProbe previousProbe_;
    mUtil::UrlCacheDeleter previousCacheDeleter_;
};

}  // namespace

// The clock stops, the check runs over two feeds (the first gains two items, the second
// times out), the clock starts again.
TEST_F(ScheduledCheckTest, TwoFeedsNewItemsThenTimeOutFramedByTheClock) {
    // Once the first feed waits, the requests after it time out sooner: the second is never
    // answered. Its time-out is still long enough for its request to reach the server.
    HttpResponse harbour = HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml"));
    harbour.whenRequested = [] { FeedFetch::SetTimeouts({2000, 400}); };
    server.Route("/harbour", harbour);
    HttpResponse slow = HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml"));
    slow.held = true;
    server.Route("/slow", slow);
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/slow"), "Allotment Diary")});

    mScheduler::WriteScheduleLog(mScheduler::ClockStoppedEntry(), false, false);
    mScheduler::ExecuteSchedule();
    mScheduler::WriteScheduleLog(mScheduler::ClockStartedEntry(300000), false, false);

    const QStringList expected = {
        "",
        QStringLiteral("***** Scheduler Timer Paused/Stopped (%1) *****").arg(Stamp()),
        kEquals,
        Started(),
        "",
        "",
        "Checking Harbour News",
        kSending,
        kSent,
        kParsing,
        "    2 New Items found!",
        kDone,
        "",
        "",
        "Checking Allotment Diary",
        kSending,
        kSent,
        kTimedOut,
        "",
        "",
        Finished(),
        "",
        "",
        QStringLiteral("***** Scheduler Timer Started (%1 --- Interval = 5 min) *****").arg(Stamp()),
    };
    EXPECT_EQ(Log(), expected);
    ASSERT_EQ(Log().size(), 24);

    // The popup: one line, set up as a quiet, transparent window that keeps no focus.
    ASSERT_EQ(popups.popups.size(), 1);
    EXPECT_EQ(popups.popups[0]->calls,
              (QStringList{"AutoClose=0", "CanGainFocus=0", "MakeTransparent=1", "TransparencyPercentage=10",
                           "PlaySound=0", "ClearResults()", "AddResult(Harbour News -- 2 New Items)", "Show()"}));
    ASSERT_EQ(mScheduler::UpdatedFeeds().size(), 1);
    EXPECT_EQ(mScheduler::UpdatedFeeds()[0].FeedCaption, "Harbour News");
    EXPECT_EQ(mScheduler::UpdatedFeeds()[0].NewCount, 2);

    // The first feed's file holds both items, oldest first, and the newest key; the
    // second feed's file was never created.
    const FeedDataContents a = Stored(kFeedA);
    ASSERT_EQ(a.Status, FeedDataStatus::Ok);
    ASSERT_EQ(a.Items.size(), 2);
    EXPECT_EQ(a.Items[0].Title, "Pier lights repaired");
    EXPECT_EQ(a.Items[0].Date, "2026-Dec-14T17:40:00");
    EXPECT_EQ(a.Items[0].Id, feed_tests::IdOf("https://harbour.example.org/news/1"));
    EXPECT_FALSE(a.Items[0].Read);
    EXPECT_EQ(a.Items[1].Title, "Ferry timetable changes");
    EXPECT_EQ(a.LatestKey, "20261215081500");
    EXPECT_FALSE(QFileInfo::exists(DataFile(kFeedB)));

    // One GET each, asking caches for a fresh copy; the cache entries were cleared first.
    ASSERT_EQ(server.RequestCount("/harbour"), 1);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return server.RequestCount("/slow") == 1; }));
    for (const HttpRequestRecord& r : server.Requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
    }
    EXPECT_TRUE(cacheEntries.contains(server.Url("/harbour")));
    EXPECT_TRUE(cacheEntries.contains(server.Url("/slow")));
    EXPECT_FALSE(mScheduler::ScheduleActive);
    EXPECT_FALSE(mScheduler::IsRunning());
}

TEST_F(ScheduledCheckTest, WithoutConnectionNoRequestIsMade) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/harbour"), "Harbour Again")});
    online = false;

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() +
                      QStringList{"Checking Harbour News", kNoConnection, "", "", "Checking Harbour Again",
                                  kNoConnection, "", ""} +
                      FinishLines()));
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(popups.popups.isEmpty());
    EXPECT_TRUE(mScheduler::UpdatedFeeds().isEmpty());
}

TEST_F(ScheduledCheckTest, EmptyListLogsThatAndShowsNothing) {
    // A check that found items, then one with no scheduled feeds.
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/diary"), "Allotment Diary")});
    mScheduler::ExecuteSchedule();
    ASSERT_EQ(popups.popups.size(), 1);
    folder.Write(kLogFile, {});

    WriteSchedule(folder, QList<FeedRecord>{});
    mScheduler::ExecuteSchedule();
    EXPECT_EQ(Log(), (QStringList{kEquals, Started(), "", "", "No Feed Sources found Configured for Schduled check!",
                                  Finished(), ""}));
    EXPECT_EQ(popups.popups.size(), 1);
    // The list of the last walk is left as it was.
    ASSERT_EQ(mScheduler::UpdatedFeeds().size(), 1);
    EXPECT_EQ(mScheduler::UpdatedFeeds()[0].FeedCaption, "Allotment Diary");

    // No settings file at all is an empty list too.
    QFile::remove(folder.File(scheduler_tests::kConfigFile));
    folder.Write(kLogFile, {});
    mScheduler::ExecuteSchedule();
    EXPECT_EQ(Log().at(4), "No Feed Sources found Configured for Schduled check!");
}

TEST_F(ScheduledCheckTest, OneNewItemAndTheSoundOfThePopup) {
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    ScheduleConfig config;
    config.feeds = {Feed(kFeedA, server.Url("/diary"), "Allotment Diary")};
    config.sound = 1;
    config.soundFile = QStringLiteral("/usr/share/sounds/chime.wav");
    WriteSchedule(folder, config);

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines()));
    ASSERT_EQ(popups.popups.size(), 1);
    EXPECT_EQ(popups.popups[0]->calls,
              (QStringList{"AutoClose=0", "CanGainFocus=0", "MakeTransparent=1", "TransparencyPercentage=10",
                           "PlaySound=1", "SoundFilePath=/usr/share/sounds/chime.wav", "ClearResults()",
                           "AddResult(Allotment Diary -- 1 New Items)", "Show()"}));
    // The time to live is the popup's own.
    EXPECT_EQ(popups.popups[0]->timeToLive, 3000);
}

TEST_F(ScheduledCheckTest, EveryCheckGetsAPopupOfItsOwn) {
    QByteArray body = Fixture("scheduler/rss_one_new.xml");
    server.Route("/diary", [&body](const HttpRequestRecord&) { return HttpResponse::Ok(body); });
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/diary"), "Allotment Diary")});
    mScheduler::ExecuteSchedule();
    body.replace("Sat, 12 Dec 2026 10:00:00", "Sun, 13 Dec 2026 10:00:00");
    mScheduler::ExecuteSchedule();
    ASSERT_EQ(popups.popups.size(), 2);
    EXPECT_NE(popups.popups[0], popups.popups[1]);
    EXPECT_EQ(popups.popups[1]->lines, QStringList{"Allotment Diary -- 1 New Items"});
    EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
}

TEST_F(ScheduledCheckTest, NotifyOffStoresAndLogsButShowsNoPopup) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    ScheduleConfig config;
    config.feeds = {Feed(kFeedA, server.Url("/harbour"), "Harbour News")};
    config.notify = 0;
    WriteSchedule(folder, config);

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) + FinishLines()));
    EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
    EXPECT_TRUE(popups.popups.isEmpty());
}

TEST_F(ScheduledCheckTest, WithoutAPopupWindowTheCheckOnlyLogs) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News")});
    const NotificationPopupFactory installed = SetNotificationPopupFactory({});
    mScheduler::ExecuteSchedule();
    SetNotificationPopupFactory(installed);
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) + FinishLines()));
}

TEST_F(ScheduledCheckTest, FeedListedTwiceFindsNothingTheSecondTime) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedA, server.Url("/harbour"), "Harbour News")});
    // The first pass's save is still pending when the second pass loads the file.
    const feed_tests::HeldSaves held;

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(held.Held(), QStringList{DataFile(kFeedA)});
    EXPECT_FALSE(held.Expired());
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      FetchedFeed("Harbour News", {"    No New Items found!"}) + FinishLines()));
    EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
    EXPECT_EQ(PopupLines(), QStringList{"Harbour News -- 2 New Items"});
}

TEST_F(ScheduledCheckTest, NothingNewMeansNoPopup) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News")});
    ASSERT_TRUE(FeedDataStore(kFeedA).SaveLatestKey("20261215081500"));

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    No New Items found!"}) + FinishLines()));
    EXPECT_TRUE(popups.popups.isEmpty());
    EXPECT_TRUE(mScheduler::UpdatedFeeds().isEmpty());
}

// Each feed starts from the key in its own file: a file without "latest" after a feed
// with a late key lets all its dated items in.
TEST_F(ScheduledCheckTest, EveryFeedReadsItsOwnNewestKey) {
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    ASSERT_TRUE(FeedDataStore(kFeedA).SaveLatestKey("20301231235959"));
    feed_tests::WriteFile(DataFile(kFeedB), "<data><items/></data>\r\n");
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/diary"), "Allotment Diary"),
                                            Feed(kFeedB, server.Url("/harbour"), "Harbour News")});

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Allotment Diary", {"    No New Items found!"}) +
                      FetchedFeed("Harbour News", {"    2 New Items found!"}) + FinishLines()));
    EXPECT_EQ(Stored(kFeedA).LatestKey, "20301231235959");
    EXPECT_EQ(Stored(kFeedB).LatestKey, "20261215081500");
}

// Documents that cannot be read: the parser's entry, "Done!", nothing stored, and the
// walk goes on. Also a feed of a type the check does not know, right after a feed that
// gained items.
TEST_F(ScheduledCheckTest, BrokenDocumentsAreLoggedAndSkipped) {
    struct Case {
        QString id;
        int type;
        QByteArray body;
        QString caption;
        QStringList result;  // between "Parsing" and "Done!"
    };
    // clang-format off
    const QList<Case> cases = {
        {kFeedA, kFeedRss, "   ", "Blank RSS", {"--> Error: Server returned empty data stream!"}},
        {kFeedB, kFeedRss, Fixture("scheduler/not_xml.txt"), "Broken RSS",
         {"-->Error: Server returned Feed data in invalid XML format!"}},
        {kFeedC, kFeedAtom, Fixture("scheduler/not_xml.txt"), "Broken ATOM",
         {"--> Error: Server returned Feed data in invalid XML format!"}},
        {kFeedD, kFeedPodcast, Fixture("feeds/rss10_rdf.xml"), "RDF as podcast",
         {"--> Error: Server returned invalid Feed XML! Either Feed Type is not RSS or Feed XML is not "
          "well-formed."}},
        {kFeedE, kFeedAtom, Fixture("scheduler/rss_two_new.xml"), "RSS as ATOM",
         {"--> Error: Server returned invalid Feed XML! Either Feed Type is not ATOM or Feed XML is not "
          "well-formed."}},
        {kFeedF, kFeedRss, Fixture("scheduler/rss_no_items.xml"), "Quiet Channel", {}},
    };
    // clang-format on
    ScheduleConfig config;
    QStringList expected = StartLines();
    for (const Case& c : cases) {
        const QByteArray path = "/" + c.id.toLatin1();
        server.Route(path, HttpResponse::Ok(c.body));
        config.feeds << Feed(c.id, server.Url(QString::fromLatin1(path)), c.caption, c.type);
        expected += FetchedFeed(c.caption, c.result);
    }
    // A feed that gains items, then one of an unknown type with a good document.
    const QString gaining = QStringLiteral("5A5A5A5A-6B6B-7C7C-8D8D-9E9E9E9E9E9E");
    const QString unknown = QStringLiteral("C0C0C0C0-D1D1-E2E2-F3F3-A4A4A4A4A4A4");
    server.Route("/atom", HttpResponse::Ok(Fixture("scheduler/atom_two.xml")));
    config.feeds << Feed(gaining, server.Url("/atom"), "Observatory Log", kFeedAtom)
                 << Feed(unknown, server.Url("/atom"), "Unknown Type", 7);
    expected += FetchedFeed("Observatory Log", {"    2 New Items found!"});
    expected += FetchedFeed("Unknown Type", {});
    expected += FinishLines();
    WriteSchedule(folder, config);

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), expected);
    for (const Case& c : cases) EXPECT_FALSE(QFileInfo::exists(DataFile(c.id))) << c.caption.toStdString();
    EXPECT_FALSE(QFileInfo::exists(DataFile(unknown)));
    EXPECT_EQ(Stored(gaining).Items.size(), 2);
    EXPECT_EQ(Stored(gaining).LatestKey, "20261215060000");
    EXPECT_EQ(PopupLines(), QStringList{"Observatory Log -- 2 New Items"});
    // An error page is a document like any other.
    EXPECT_EQ(server.Requests().size(), cases.size() + 2);
}

TEST_F(ScheduledCheckTest, ErrorStatusBodyIsParsedAsTheDocument) {
    server.Route("/gone", HttpResponse::Status(404, "<html><body>Not Found</body></html>"));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/gone"), "Gone Feed")});
    mScheduler::ExecuteSchedule();
    EXPECT_EQ(Log(), (StartLines() +
                      FetchedFeed("Gone Feed", {"--> Error: Server returned invalid Feed XML! Either Feed Type is "
                                                "not RSS or Feed XML is not well-formed."}) +
                      FinishLines()));
}

// A Feed Data file that is there but cannot take the items: the feed gets an error entry
// and is neither counted nor announced; its file stays as it was.
TEST_F(ScheduledCheckTest, FeedDataFileThatDoesNotLoadStoresAndCountsNothing) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    const QByteArray truncated = Fixture("scheduler/feeddata_truncated.fdb");
    const QByteArray wrongRoot = Fixture("scheduler/feeddata_wrong_root.fdb");
    feed_tests::WriteFile(DataFile(kFeedA), truncated);
    feed_tests::WriteFile(DataFile(kFeedB), wrongRoot);
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/harbour"), "Harbour Copy"),
                                            Feed(kFeedC, server.Url("/diary"), "Allotment Diary")});

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(),
              StartLines() +
                  FetchedFeed("Harbour News",
                              {"--> Error: Failed to load the Feed Data file details. New Items were not saved!"}) +
                  FetchedFeed("Harbour Copy", {"--> Error: Application failed to access Records in Feed Data file! "
                                               "New Items were not saved!"}) +
                  FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines());
    EXPECT_EQ(feed_tests::ReadFile(DataFile(kFeedA)), truncated);
    EXPECT_EQ(feed_tests::ReadFile(DataFile(kFeedB)), wrongRoot);
    EXPECT_EQ(PopupLines(), QStringList{"Allotment Diary -- 1 New Items"});
    ASSERT_EQ(mScheduler::UpdatedFeeds().size(), 1);
}

// A FeedID from a hand-edited settings file names no file unless it is a GUID text.
TEST_F(ScheduledCheckTest, FeedIdThatIsNoGuidReachesNoFile) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed("../../escape", server.Url("/harbour"), "Odd Feed"),
                                            Feed(kFeedA, server.Url("/harbour"), "Harbour News")});

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() +
                      FetchedFeed("Odd Feed", {"--> Error: The Feed has no valid Feed ID, so it has no Feed Data "
                                               "file. New Items were not saved!"}) +
                      FetchedFeed("Harbour News", {"    2 New Items found!"}) + FinishLines()));
    EXPECT_FALSE(QFileInfo::exists(folder.Path() + QStringLiteral("/escape.fdb")));
    EXPECT_FALSE(QFileInfo::exists(folder.Path() + QStringLiteral("/program/Data/../../escape.fdb")));
    EXPECT_EQ(PopupLines(), QStringList{"Harbour News -- 2 New Items"});
}

TEST_F(ScheduledCheckTest, UndatedItemIsNewOnceOnly) {
    server.Route("/notices", HttpResponse::Ok(Fixture("scheduler/rss_undated.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/notices"), "Notice Board")});
    mScheduler::ExecuteSchedule();
    folder.Write(kLogFile, {});
    mScheduler::ExecuteSchedule();
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Notice Board", {"    No New Items found!"}) + FinishLines()));
    const FeedDataContents c = Stored(kFeedA);
    ASSERT_EQ(c.Items.size(), 1);
    EXPECT_EQ(c.Items[0].Date, "--T");
    EXPECT_EQ(popups.popups.size(), 1);
}

// Requests that never get an answer, and addresses the request refuses: one error entry
// each, nothing parsed, and the walk goes on.
TEST_F(ScheduledCheckTest, FailedRequestsAreLoggedAsFailedFetches) {
    HttpResponse dropped;
    dropped.dropConnection = true;
    server.Route("/dropped", dropped);
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    WriteSchedule(folder,
                  QList<FeedRecord>{Feed(kFeedA, server.Url("/dropped"), "Dropped"),
                                    Feed(kFeedB, QStringLiteral("ftp://files.example.org/feed.xml"), "Wrong Scheme"),
                                    Feed(kFeedC, server.Url("/diary"), "Allotment Diary")});

    mScheduler::ExecuteSchedule();

    const QStringList log = Log();
    ASSERT_EQ(log.size(), 4 + 6 + 5 + 8 + 2) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log.mid(4, 3), (QStringList{"Checking Dropped", kSending, kSent}));
    EXPECT_TRUE(log[7].startsWith(QLatin1String("--> Error: Application failed to connect to the Feed server: ")))
        << log[7].toStdString();
    EXPECT_EQ(log.mid(8, 2), (QStringList{"", ""}));
    EXPECT_EQ(log.mid(10, 5),
              (QStringList{"Checking Wrong Scheme", kSending,
                           "--> Error: Application cannot fetch this Feed: its URL is not a valid http or https "
                           "address (The URL does not use a recognized protocol).",
                           "", ""}));
    EXPECT_EQ(log.mid(15), FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines());
    EXPECT_EQ(PopupLines(), QStringList{"Allotment Diary -- 1 New Items"});
}

// A list that the settings could load only in part: the element left empty has no
// address, which is a failed fetch, and the check goes on.
TEST_F(ScheduledCheckTest, ListLoadedInPartChecksWhatItHas) {
    MsgBoxRecorder boxes;
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    const QChar sep(5);
    const QString text = QStringLiteral("[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\nsnd=0\r\ns_1=0") + sep + kFeedA + sep +
                         server.Url("/diary") + sep + QStringLiteral("Allotment Diary\r\ns_3=0") + sep + kFeedB + sep +
                         server.Url("/diary") + sep + QStringLiteral("Never Loaded\r\n");
    folder.Write(scheduler_tests::kConfigFile, text.toUtf8());

    mScheduler::ExecuteSchedule();

    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "LoadSchedulerSettings Function");
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Allotment Diary", {"    1 New Items found!"}) +
                      QStringList{"Checking ", kSending,
                                  "--> Error: Application cannot fetch this Feed: its URL is not a valid http or "
                                  "https address (The URL is invalid).",
                                  "", ""} +
                      FinishLines()));
    EXPECT_EQ(server.RequestCount("/diary"), 1);
}

// The main window closes while the second of three feeds waits for its server: the
// second feed is completed, the third skipped; the finish entry and the popup follow.
TEST_F(ScheduledCheckTest, UnloadDuringTheSecondFeedCompletesItAndSkipsTheRest) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    // The unload reaches the check while it waits; then the answer comes.
    HttpResponse diary = HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml"));
    diary.held = true;
    diary.whenRequested = [this] {
        mScheduler::ScheduleActive = false;
        server.Release("/diary");
    };
    server.Route("/diary", diary);
    server.Route("/atom", HttpResponse::Ok(Fixture("scheduler/atom_two.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary"),
                                            Feed(kFeedC, server.Url("/atom"), "Observatory Log", kFeedAtom)});

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines()));
    EXPECT_EQ(server.RequestCount("/atom"), 0);
    EXPECT_EQ(Stored(kFeedB).Items.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(DataFile(kFeedC)));
    EXPECT_EQ(PopupLines(), (QStringList{"Harbour News -- 2 New Items", "Allotment Diary -- 1 New Items"}));
    EXPECT_FALSE(mScheduler::ScheduleActive);
}

// The program closes while the second feed waits: the wait ends at once, that feed stores
// nothing, the rest are skipped, the finish entry follows and nothing is announced.
TEST_F(ScheduledCheckTest, StopDuringTheSecondFeedEndsItsWaitAndAnnouncesNothing) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    // Never answered: only the stop can end the wait (the time-out is a hang guard).
    HttpResponse diary = HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml"));
    diary.held = true;
    diary.whenRequested = [] { mScheduler::StopSchedule(); };
    server.Route("/diary", diary);
    server.Route("/atom", HttpResponse::Ok(Fixture("scheduler/atom_two.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary"),
                                            Feed(kFeedC, server.Url("/atom"), "Observatory Log", kFeedAtom)});
    // The first feed's save is still pending when the stop comes (as SIGTERM brings it):
    // the check's end waits for it.
    const feed_tests::HeldSaves held;

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(held.Held(), QStringList{DataFile(kFeedA)});
    EXPECT_FALSE(held.Expired());
    const QByteArray harbour = feed_tests::ReadFile(DataFile(kFeedA));
    EXPECT_EQ(harbour.count("<item "), 2);
    EXPECT_TRUE(harbour.endsWith("<latest>20261215081500</latest></data>"));

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      QStringList{"Checking Allotment Diary", kSending, kSent,
                                  "    Check stopped: the program is closing.", "", ""} +
                      FinishLines()));
    EXPECT_EQ(server.RequestCount("/atom"), 0);
    EXPECT_FALSE(QFileInfo::exists(DataFile(kFeedB)));
    EXPECT_TRUE(popups.popups.isEmpty());
    EXPECT_FALSE(mScheduler::ScheduleActive);
    EXPECT_FALSE(mScheduler::IsRunning());
    // Without a running check it does nothing but clear the flag.
    mScheduler::StopSchedule();
}

// A clock re-armed during a long check ticks into it: that start is ignored.
TEST_F(ScheduledCheckTest, StartWhileACheckRunsIsIgnored) {
    bool runningInside = false;
    HttpResponse harbour = HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml"));
    harbour.held = true;
    harbour.whenRequested = [&] {
        runningInside = mScheduler::IsRunning();
        mScheduler::ExecuteSchedule();
        server.Release("/harbour");
    };
    server.Route("/harbour", harbour);
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary")});

    EXPECT_FALSE(mScheduler::IsRunning());
    mScheduler::ExecuteSchedule();

    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(mScheduler::IsRunning());
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines()));
    EXPECT_EQ(server.RequestCount("/harbour"), 1);
    EXPECT_EQ(server.RequestCount("/diary"), 1);
    EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
    EXPECT_EQ(popups.popups.size(), 1);

    // Once it has ended, the next start runs.
    folder.Write(kLogFile, {});
    mScheduler::ExecuteSchedule();
    EXPECT_EQ(Log().first(), kEquals);
}

// The settings dialog may reload the list while the check waits: the walk keeps the
// list it started with.
TEST_F(ScheduledCheckTest, ListReloadedDuringTheWalkDoesNotChangeIt) {
    HttpResponse harbour = HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml"));
    harbour.held = true;
    harbour.whenRequested = [this] {
        WriteSchedule(folder, QList<FeedRecord>{});
        mSettings::LoadSchedulerSettings(false, true);
        server.Release("/harbour");
    };
    server.Route("/harbour", harbour);
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary")});

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(mSettings::ScheduleList.UBound(), 0);
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines()));
}

TEST_F(ScheduledCheckTest, LogThatCannotBeWrittenDoesNotStopTheCheck) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News")});
    ASSERT_TRUE(QDir(folder.Path()).mkpath(kLogFile));

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
    EXPECT_EQ(PopupLines(), QStringList{"Harbour News -- 2 New Items"});
}

TEST_F(ScheduledCheckTest, LogOverTheLimitIsStartedAfreshByTheCheck) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News")});
    folder.Write(kLogFile, QByteArray(mScheduler::kMaxLogBytes + 1, 'x'));

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) + FinishLines()));
}

// A feed that gained items is announced, so that its open window lists them from the
// file; the window's engine neither fetches nor stores them again.
TEST_F(ScheduledCheckTest, AFeedThatGainedItemsIsAnnouncedToItsOpenWindow) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    server.Route("/quiet", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    ASSERT_TRUE(FeedDataStore(kFeedB).SaveLatestKey("20301231000000"));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/quiet"), "Quiet")});
    // The open window of the first feed, showing its (empty) file.
    MemoryItemList list;
    feed_tests::RecordingCaption caption;
    feed_tests::RecordingReporter reporter;
    FeedViewEngine window(list, caption, reporter);
    window.SetFeedID(kFeedA);
    window.SetFeedCaption("Harbour News");
    window.SetFeedURL(server.Url("/harbour"));
    window.LoadItemsFromFile();
    QStringList announced;
    QObject scope;
    QObject::connect(&FeedEvents::Instance(), &FeedEvents::itemsStored, &scope,
                     [&](const QString& feedId) { announced << feedId; });

    mScheduler::ExecuteSchedule();
    QCoreApplication::processEvents();

    EXPECT_EQ(announced, QStringList{kFeedA});
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.Row(0).Title, "Ferry timetable changes");
    EXPECT_EQ(list.Row(1).Title, "Pier lights repaired");
    EXPECT_TRUE(list.Row(0).Bold);
    EXPECT_EQ(list.Row(1).Icon, kIconUnread);
    EXPECT_EQ(caption.current, "Harbour News [new]");
    EXPECT_EQ(server.RequestCount("/harbour"), 1);
    EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
    EXPECT_TRUE(reporter.dataFailures.isEmpty());

    // Heard again, nothing is listed twice.
    FeedEvents::Instance().AnnounceItemsStored(kFeedA);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.RowCount(), 2);
}

// An item read in the open window of a feed whose read mark the writer has not saved yet
// (kept off the file, as while it saves another) when the scheduled check stores that
// feed's new items: the file ends with both, from the check's one save; and so it does
// when the writer is left to itself.
TEST_F(ScheduledCheckTest, AReadMarkPendingWhenTheCheckStoresEndsInTheFileWithTheNewItems) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News")});
    for (const bool writerKeptOff : {true, false}) {
        SCOPED_TRACE(writerKeptOff ? "writer kept off" : "writer left to itself");
        QFile::remove(DataFile(kFeedA));
        const QString old = QStringLiteral("https://harbour.example.org/news/0");
        const QString key = QStringLiteral("20261201090000");
        ASSERT_TRUE(
            FeedDataStore(kFeedA).SaveNewItems({feed_tests::Item("Old", old, "1", "Dec", "2026", "09:00:00")}, &key));
        MemoryItemList list;
        feed_tests::RecordingCaption caption;
        feed_tests::RecordingReporter reporter;
        FeedViewEngine window(list, caption, reporter);
        window.SetFeedID(kFeedA);
        window.LoadItemsFromFile();
        {
            std::optional<FeedDataWriter::Hold> busy;
            if (writerKeptOff) busy.emplace(DataFile(kFeedA));
            ASSERT_TRUE(window.ItemAction(old, "getinfo", true));
            mScheduler::ExecuteSchedule();
            if (writerKeptOff) {
                EXPECT_TRUE(FeedDataWriter::Instance().Pending(DataFile(kFeedA)).isEmpty());
            }
        }
        ExpectFileWithReadItem(3, old);
        EXPECT_EQ(PopupLines(), QStringList{"Harbour News -- 2 New Items"});
    }
}

// Each feed's save runs behind the check, which fetches the next feed meanwhile. When the
// check ends, every save is in its file, and the log and the popup count what the files
// took.
TEST_F(ScheduledCheckTest, EverySaveIsInItsFileWhenTheCheckEnds) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    server.Route("/atom", HttpResponse::Ok(Fixture("scheduler/atom_two.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary"),
                                            Feed(kFeedC, server.Url("/atom"), "Observatory Log", kFeedAtom)});
    // The saves wait until the check waits for them; the first one sees the last feed
    // fetched already.
    std::atomic<int> atomRequestsAtFirstSave = -1;
    const feed_tests::HeldSaves held([&](const QString& path) {
        if (path == DataFile(kFeedA)) atomRequestsAtFirstSave = server.RequestCount("/atom");
    });

    mScheduler::ExecuteSchedule();

    // Every save was held, until the check's end waited for them all.
    QStringList all{DataFile(kFeedA), DataFile(kFeedB), DataFile(kFeedC)};
    all.sort();
    EXPECT_EQ(held.HeldSorted(), all);
    EXPECT_FALSE(held.Expired());
    EXPECT_EQ(atomRequestsAtFirstSave, 1);
    // The files as the check left them, read without waiting for anything.
    const QByteArray harbour = feed_tests::ReadFile(DataFile(kFeedA));
    EXPECT_EQ(harbour.count("<item "), 2);
    EXPECT_TRUE(harbour.endsWith("<latest>20261215081500</latest></data>"));
    EXPECT_EQ(feed_tests::ReadFile(DataFile(kFeedB)).count("<item "), 1);
    EXPECT_EQ(feed_tests::ReadFile(DataFile(kFeedC)).count("<item "), 2);
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      FetchedFeed("Allotment Diary", {"    1 New Items found!"}) +
                      FetchedFeed("Observatory Log", {"    2 New Items found!"}) + FinishLines()));
    EXPECT_EQ(PopupLines(), (QStringList{"Harbour News -- 2 New Items", "Allotment Diary -- 1 New Items",
                                         "Observatory Log -- 2 New Items"}));
}

// A save that fails behind the check (here a folder stands where the file goes) is logged
// in place of its count, in its feed's place, and the feed is neither counted nor
// announced.
TEST_F(ScheduledCheckTest, ASaveThatFailsBehindTheCheckIsLoggedInItsPlace) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    server.Route("/diary", HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml")));
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary")});
    QStringList announced;
    QObject scope;
    QObject::connect(&FeedEvents::Instance(), &FeedEvents::itemsStored, &scope,
                     [&](const QString& feedId) { announced << feedId; });
    // The first feed's file turns into a folder behind the check, before its save.
    const feed_tests::HeldSaves held([&](const QString& path) {
        if (path == DataFile(kFeedA)) QDir().mkpath(path);
    });

    mScheduler::ExecuteSchedule();
    QCoreApplication::processEvents();

    QStringList both{DataFile(kFeedA), DataFile(kFeedB)};
    both.sort();
    EXPECT_EQ(held.HeldSorted(), both);
    EXPECT_FALSE(held.Expired());
    EXPECT_EQ(Log(), (StartLines() +
                      FetchedFeed("Harbour News", {"--> Error: Application failed to save the Feed Data file. New "
                                                   "Items were not saved!"}) +
                      FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines()));
    EXPECT_TRUE(QFileInfo(DataFile(kFeedA)).isDir());
    EXPECT_EQ(PopupLines(), QStringList{"Allotment Diary -- 1 New Items"});
    EXPECT_EQ(mScheduler::UpdatedFeeds().size(), 1);
    EXPECT_EQ(announced, QStringList{kFeedB});
}

// While a feed's save is still pending, the next feed's wait lets a feed window open on
// that feed: its listing waits for the save and shows the new items, and a read mark
// clicked there ends in the file with them.
TEST_F(ScheduledCheckTest, AFeedWindowOnAFeedWhoseSaveIsPendingSeesItsItemsAndItsMarkIsKept) {
    server.Route("/harbour", HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
    MemoryItemList list;
    feed_tests::RecordingCaption caption;
    feed_tests::RecordingReporter reporter;
    FeedViewEngine window(list, caption, reporter);
    const QString clicked = QStringLiteral("https://harbour.example.org/news/1");
    int rowsListed = -1;
    bool clickFound = false;
    HttpResponse diary = HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml"));
    diary.held = true;
    diary.whenRequested = [&] {
        window.SetFeedID(kFeedA);
        window.SetFeedCaption("Harbour News");
        window.LoadItemsFromFile();
        rowsListed = list.RowCount();
        clickFound = window.ItemAction(clicked, "getinfo", true);
        server.Release("/diary");
    };
    server.Route("/diary", diary);
    WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url("/harbour"), "Harbour News"),
                                            Feed(kFeedB, server.Url("/diary"), "Allotment Diary")});
    const feed_tests::HeldSaves held;

    mScheduler::ExecuteSchedule();

    EXPECT_EQ(held.Held(), (QStringList{DataFile(kFeedA), DataFile(kFeedB)}));
    EXPECT_FALSE(held.Expired());
    EXPECT_EQ(rowsListed, 2);
    EXPECT_TRUE(clickFound);
    ExpectFileWithReadItem(2, clicked);
    EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) +
                      FetchedFeed("Allotment Diary", {"    1 New Items found!"}) + FinishLines()));
}

namespace {

// What happened, in order, told from any thread; a thread may wait until an event is told
// (at most the hang guard).
class EventOrder {
public:
    void Tell(const QString& event) {
        const std::lock_guard lock(mutex_);
        events_ << event;
        told_.notify_all();
    }
    bool AwaitTold(const QString& event) {
        std::unique_lock lock(mutex_);
        return told_.wait_for(lock, std::chrono::milliseconds(testing_support::kHangGuardMs),
                              [&] { return events_.contains(event); });
    }
    QStringList Events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable told_;
    QStringList events_;
};

}  // namespace

// While a feed's answer is parsed and stored, the next feed's request is already on its
// way: it reaches the server before this feed's save has ended (the save waits for it here)
// and so before its count is logged, and before the next feed's turn begins (the turn waits
// for that save here). That turn awaits the request and the log reads as before. Whatever
// the turn finds (no connection, no answer in time) is told as before, and no feed is
// asked twice.
TEST_F(ScheduledCheckTest, TheNextFeedsRequestSentAheadIsTheOneItsTurnAwaits) {
    struct Case {
        const char* what;
        bool offlineAtTheSecondTurn;
        bool secondNeverAnswers;
        QStringList secondLines;
    };
    const QList<Case> cases = {
        {"every feed answers", false, false, FetchedFeed("Allotment Diary", {"    1 New Items found!"})},
        {"no connection at the second feed's turn", true, false, {"Checking Allotment Diary", kNoConnection, "", ""}},
        {"the second feed never answers",
         false,
         true,
         {"Checking Allotment Diary", kSending, kSent, kTimedOut, "", ""}},
    };
    const QString arrived = QStringLiteral("the second feed's request reached the server");
    const QString saved = QStringLiteral("the first feed's save went on");
    const QString turn = QStringLiteral("the second feed's turn began");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray a = "/harbour" + QByteArray::number(round), b = "/diary" + QByteArray::number(round),
                         third = "/pier" + QByteArray::number(round);
        ++round;
        EventOrder order;
        server.Route(a, HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
        HttpResponse second = HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml"));
        second.held = c.secondNeverAnswers;
        server.Route(b, [&order, arrived, second](const HttpRequestRecord&) {
            order.Tell(arrived);
            return second;
        });
        server.Route(third, HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
        WriteSchedule(folder, QList<FeedRecord>{Feed(kFeedA, server.Url(QString::fromLatin1(a)), "Harbour News"),
                                                Feed(kFeedB, server.Url(QString::fromLatin1(b)), "Allotment Diary"),
                                                Feed(kFeedC, server.Url(QString::fromLatin1(third)), "Pier Notes")});
        // The first feed's save waits until the second feed's request has reached the server.
        FeedDataWriter::BeforeSave previousHook = FeedDataWriter::SetBeforeSave([&](const QString& path) {
            if (path != DataFile(kFeedA)) return;
            order.AwaitTold(arrived);
            order.Tell(saved);
        });
        // The second feed's turn (its connection test) waits until that save has ended.
        int probes = 0;
        const platform::ConnectionProbe fixtureProbe = platform::SetConnectionProbe([&] {
            ++probes;
            if (probes == 2) {
                FeedDataWriter::Instance().AwaitSaved(DataFile(kFeedA));
                order.Tell(turn);
                // Held, the second feed's answer loses to its time-out for certain; the
                // third feed's is a hang guard again.
                if (c.secondNeverAnswers) FeedFetch::SetTimeouts({2000, 400});
            } else if (probes == 3) {
                FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400});
            }
            return !(c.offlineAtTheSecondTurn && probes == 2) && online;
        });
        QFile::remove(folder.Path() + QLatin1Char('/') + kLogFile);
        QDir(FeedDataStore::DataFolder()).removeRecursively();

        mScheduler::ExecuteSchedule();
        platform::SetConnectionProbe(fixtureProbe);
        FeedDataWriter::SetBeforeSave(std::move(previousHook));
        server.Route(b, second);

        EXPECT_EQ(order.Events(), (QStringList{arrived, saved, turn}));
        EXPECT_EQ(Log(), (StartLines() + FetchedFeed("Harbour News", {"    2 New Items found!"}) + c.secondLines +
                          FetchedFeed("Pier Notes", {"    2 New Items found!"}) + FinishLines()));
        EXPECT_EQ(Stored(kFeedA).Items.size(), 2);
        EXPECT_EQ(QFileInfo::exists(DataFile(kFeedB)), c.secondLines.contains(kParsing));
        EXPECT_EQ(Stored(kFeedC).Items.size(), 2);
        EXPECT_EQ(server.RequestCount(a), 1);
        // Sent once, ahead of its turn; a turn without a connection drops it.
        EXPECT_EQ(server.RequestCount(b), 1);
        EXPECT_EQ(server.RequestCount(third), 1);
        // The cases after a failure would fail for the same reason (a server out of reach).
        if (HasFailure()) break;
    }
}

// During a walk the log stays open between entries, yet an entry always lands in the file
// that bears the log's name: one removed, moved away or grown past its limit during the
// walk is started afresh by the next entry.
TEST_F(ScheduledCheckTest, ALogRemovedMovedOrFullDuringTheWalkIsStartedAfreshByTheNextEntry) {
    enum class Change { Removed, Moved, Full };
    struct Case {
        const char* what;
        Change change;
    };
    const QList<Case> cases = {{"removed", Change::Removed}, {"moved away", Change::Moved}, {"full", Change::Full}};
    const QString log = folder.Path() + QLatin1Char('/') + kLogFile;
    const QString moved = log + QStringLiteral(".old");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray a = "/harbour" + QByteArray::number(round), b = "/diary" + QByteArray::number(round);
        ++round;
        server.Route(a, HttpResponse::Ok(Fixture("scheduler/rss_two_new.xml")));
        // The change comes while the second feed waits for its answer.
        HttpResponse second = HttpResponse::Ok(Fixture("scheduler/rss_one_new.xml"));
        second.held = true;
        second.whenRequested = [&, b, change = c.change] {
            switch (change) {
            case Change::Removed: QFile::remove(log); break;
            case Change::Moved: QFile::rename(log, moved); break;
            case Change::Full: {
                QFile file(log);
                if (file.open(QIODevice::Append)) file.write(QByteArray(mScheduler::kMaxLogBytes, 'x'));
                break;
            }
            }
            server.Release(b);
        };
        server.Route(b, second);
        QDir(FeedDataStore::DataFolder()).removeRecursively();
        // The first feed has nothing new by then, so none of its lines waits for a save.
        const FeedRecord harbour = Feed(kFeedA, server.Url(QString::fromLatin1(a)), "Harbour News");
        WriteSchedule(folder, QList<FeedRecord>{harbour});
        mScheduler::ExecuteSchedule();
        WriteSchedule(folder,
                      QList<FeedRecord>{harbour, Feed(kFeedB, server.Url(QString::fromLatin1(b)), "Allotment Diary")});
        QFile::remove(log);
        QFile::remove(moved);

        mScheduler::ExecuteSchedule();

        const QStringList firstLines = StartLines() + FetchedFeed("Harbour News", {"    No New Items found!"}) +
                                       QStringList{"Checking Allotment Diary", kSending, kSent};
        EXPECT_EQ(Log(), (QStringList{kParsing, "    1 New Items found!", kDone, "", ""} + FinishLines()));
        if (c.change == Change::Moved) {
            QFile old(moved);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(old.readAll()),
                      firstLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        }
        EXPECT_EQ(Stored(kFeedB).Items.size(), 1);
        if (HasFailure()) break;
    }
}
