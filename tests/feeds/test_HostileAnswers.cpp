// Answers a careless or hostile server gives, against real HTTP servers on 127.0.0.1:
// answers without end or beyond the size limit, compressed answers that do not unpack,
// and UTF-16 documents. Each must end as a told failure (feed window box, scheduled
// check log) or parse, and never hold the program for long.
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "core/platform/Connection.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedParser.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/mScheduler.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/feeds/test_mScheduler_support.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/TestSupport.h"

using feed_tests::RecordingCaption;
using feed_tests::RecordingReporter;
using feed_tests::Rss;
using feed_tests::RssItem;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;
using testing_support::Utf16;

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

HttpResponse Endless() {
    HttpResponse r = HttpResponse::Ok(Rss(RssItem("spam", "https://spam.example.org/", "")));
    r.repeatBodyTo = HttpResponse::kEndless;
    return r;
}

HttpResponse NotUnpacking() {
    QByteArray junk(900 * 1024, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) >> 3);
    HttpResponse r = HttpResponse::Ok(junk, "application/rss+xml");
    r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return r;
}

class Online {
public:
    Online() : previous_(platform::SetConnectionProbe([] { return true; })) {}
    ~Online() { platform::SetConnectionProbe(std::move(previous_)); }

private:
    platform::ConnectionProbe previous_;
};

}  // namespace

// A UTF-16 feed parses whether its byte-order mark contradicts the server's charset or
// it has no mark at all.
TEST(HostileAnswers, Utf16FeedsParse) {
    const QString doc =
        QString::fromUtf8(Rss(RssItem("Gr\xc3\xbc\xc3\x9f"
                                      "e aus K\xc3\xb6ln",
                                      "https://x.example.org/g", "Sun, 6 Dec 2026 08:00:00 GMT"))
                              .replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
    };
    const QList<Case> cases = {
        {"mark under charset=utf-8", "application/rss+xml; charset=utf-8", Utf16(doc, false, true)},
        {"big-endian mark under charset=utf-8", "text/xml; charset=UTF-8", Utf16(doc, true, true)},
        {"no mark, little-endian", "application/rss+xml", Utf16(doc, false, false)},
        {"no mark, big-endian, charset=utf-8", "text/xml; charset=utf-8", Utf16(doc, true, false)},
    };
    HttpTestServer server;
    for (int i = 0; i < cases.size(); ++i) {
        server.Route("/f" + QByteArray::number(i), HttpResponse::Ok(cases[i].body, cases[i].contentType));
    }
    for (int i = 0; i < cases.size(); ++i) {
        platform::HttpRequest request;
        QTimer timeout;
        const FeedFetch::Attempt attempt =
            FeedFetch::Run(request, server.Url("/f" + QString::number(i)), timeout, nullptr);
        timeout.stop();
        ASSERT_EQ(attempt.Result, FeedFetch::AttemptResult::Completed) << cases[i].name;
        ASSERT_FALSE(request.TransportFailed()) << cases[i].name;
        QList<FeedItemRecord> items;
        RecordingReporter reporter;
        EXPECT_EQ(FeedParser::ParseRSS(request.ResponseText(), items, reporter), 1) << cases[i].name;
        EXPECT_TRUE(reporter.parseFailures.isEmpty()) << cases[i].name;
        EXPECT_EQ(items.value(0).Title, QString::fromUtf8("Grüße aus Köln")) << cases[i].name;
    }
}

// The feed window: an endless answer and one that does not unpack end in the
// "Connection Failed!" box, which says why; FeedData stays as it was.
TEST(HostileAnswers, FeedWindowTellsWhyTheAnswerWasRefused) {
    struct Case {
        const char* name;
        HttpResponse answer;
        const char* because;
    };
    const QList<Case> cases = {
        {"endless", Endless(), "too large: it exceeds the limit of 64 MB"},
        {"does not unpack", NotUnpacking(), "could not be unpacked"},
    };
    TempProgramFolder folder;
    HttpTestServer server;
    const Online online;
    // Both answers end by themselves; the time-out is only a hang guard (a loaded machine
    // reads 64 MB slowly). The box tells which ended the wait.
    FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400});
    for (const Case& c : cases) {
        server.Route("/feed", c.answer);
        MemoryItemList list;
        RecordingCaption caption;
        RecordingReporter reporter;
        FeedViewEngine engine(list, caption, reporter);
        engine.SetFeedID(kFeed);
        engine.SetFeedCaption("Feed");
        engine.SetFeedURL(server.Url("/feed"));
        engine.SetFeedType(kFeedRss);
        engine.SetFeedData("previous");
        MsgBoxRecorder boxes;
        boxes.Answer(platform::vbCancel);
        EXPECT_FALSE(engine.FetchFeed()) << c.name;
        ASSERT_EQ(boxes.Count(), 1) << c.name;
        EXPECT_EQ(boxes.Last().title, "Connection Failed!") << c.name;
        EXPECT_TRUE(boxes.Last().prompt.startsWith("Application failed to connect to the Feed server."));
        EXPECT_TRUE(boxes.Last().prompt.contains(QLatin1String(c.because))) << boxes.Last().prompt.toStdString();
        EXPECT_EQ(engine.FeedData(), "previous") << c.name;
        EXPECT_TRUE(reporter.parseFailures.isEmpty()) << c.name;
    }
    FeedFetch::SetTimeouts({});
}

// The scheduled check: an endless answer is logged as too large, one that only trickles
// as a time-out; either way the next feed is still checked.
TEST(HostileAnswers, ScheduledCheckLogsWhyAndGoesOn) {
    using namespace scheduler_tests;
    const QString kOther = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    TempProgramFolder folder;
    HttpTestServer server;
    const Online online;
    const FixedLogClock clock{CheckMoment()};
    PopupRecorder popups;
    mScheduler::ScheduleActive = false;
    // The trickle ends at the request's time-out. The other answers end by themselves: their
    // time-out is only a hang guard (a loaded machine reads 64 MB slowly), and so is the next
    // feed's after the trickle, set once the trickle's request has reached the server, which
    // its time-out leaves ample time for.
    constexpr int kTrickleMs = 3000;
    constexpr int kBoundMs = testing_support::kHangGuardMs;

    HttpResponse trickle = HttpResponse::Ok("<rss>");
    trickle.repeatBodyTo = HttpResponse::kEndless;
    trickle.repeatIntervalMs = 50;
    trickle.whenRequested = [] { FeedFetch::SetTimeouts({kBoundMs, 400}); };
    server.Route("/endless", Endless());
    server.Route("/trickle", trickle);
    server.Route("/broken", NotUnpacking());
    server.Route("/good",
                 HttpResponse::Ok(Rss(RssItem("Fine", "https://x.example.org/fine", "Sun, 6 Dec 2026 08:00:00 GMT"))));

    struct Case {
        const char* path;
        int requestMs;
        QString expected;
    };
    const QList<Case> cases = {
        {"/endless", kBoundMs,
         "--> Error: Application failed to connect to the Feed server: The server's answer is too large: it "
         "exceeds the limit of 64 MB, so it was not read."},
        {"/trickle", kTrickleMs,
         "--> Error: Server did not respond in timely manner. Application failed to fetch Feed Data!"},
        {"/broken", kBoundMs,
         "--> Error: Application failed to connect to the Feed server: The server's answer is compressed "
         "(gzip) but could not be unpacked"},
    };
    for (const Case& c : cases) {
        FeedFetch::SetTimeouts({c.requestMs, 400});
        folder.Write(kLogFile, {});
        WriteSchedule(folder, QList<FeedRecord>{Feed(kFeed, server.Url(c.path), "Hostile"),
                                                Feed(kOther, server.Url("/good"), "Good")});
        mScheduler::ExecuteSchedule();
        const QStringList log = LogLines(folder);
        const qsizetype at = log.indexOf(QStringLiteral("Checking Hostile"));
        ASSERT_GE(at, 0) << log.join('|').toStdString();
        ASSERT_GT(log.size(), at + 3);
        EXPECT_TRUE(log[at + 3].startsWith(c.expected)) << log[at + 3].toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Checking Good"))) << c.path;
        EXPECT_TRUE(log.contains(QStringLiteral("    1 New Items found!")) ||
                    log.contains(QStringLiteral("    No New Items found!")))
            << log.join('|').toStdString();
    }
    FeedFetch::SetTimeouts({});
}
