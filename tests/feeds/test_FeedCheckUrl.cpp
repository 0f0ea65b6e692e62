// The check of a new feed address without its dialog: the kinds of documents, the fixture
// feeds, and a check whose owner goes away while it waits.
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "core/platform/Connection.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedCheckUrl.h"
#include "feeds/FeedFetch.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"

using testing_support::Fixture;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// Text that does not parse is reported with its content, but detection still runs on the document,
// so the caller's own comparisons are made as well.
FeedCheckUrl::FeedKind Detect(const QByteArray& text) {
    platform::XmlDocument doc;
    EXPECT_TRUE(doc.LoadXml(QString::fromUtf8(text))) << text.toStdString();
    return FeedCheckUrl::DetectFeedType(doc);
}

TEST(FeedCheckUrl, DetectsTheKindByElementNamesAsWritten) {
    struct Case {
        QByteArray text;
        int type;
        bool hasTitle;
        const char* title;
    };
    // Names match with prefix and letter case as written: rss with a channel gives 0, the same
    // with itunes:summary directly in the channel 2, feed 1, and the last three give -1. In the
    // fourth case feed stands before rss inside x, yet rss decides, and its empty channel leaves
    // no title.
    const Case cases[] = {
        {"<rss><channel><title>R</title></channel></rss>", 0, true, "R"},
        {"<rss><channel><title>P</title><itunes:summary/></channel></rss>", 2, true, "P"},
        // The summary counts only inside the channel.
        {"<rss><channel><title>R</title><item><itunes:summary/></item></channel></rss>", 0, true, "R"},
        {"<x><feed><title>A</title></feed><rss><channel/></rss></x>", 0, false, ""},
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title></feed>", 1, true, "A"},
        {"<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\"><atom:title>A</atom:title></atom:feed>", -1, false, ""},
        {"<rdf:RDF><channel><title>Old</title></channel></rdf:RDF>", -1, false, ""},
        {"<RSS><channel><title>R</title></channel></RSS>", -1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const FeedCheckUrl::FeedKind kind = Detect(c.text);
        EXPECT_EQ(kind.FeedType, c.type);
        EXPECT_EQ(kind.HasTitle, c.hasTitle);
        EXPECT_EQ(kind.Title, c.title);
    }
    // The delivered sample feeds.
    EXPECT_EQ(Detect(Fixture("feeds/rss_podcast.xml")).FeedType, 2);
    EXPECT_EQ(Detect(Fixture("feeds/rss_worked_example.xml")).FeedType, 0);
    EXPECT_EQ(Detect(Fixture("feeds/atom_links.xml")).FeedType, 1);
}

TEST(FeedCheckUrl, AnOwnerGoneWhileTheCheckWaitsEndsItWithoutABox) {
    TempProgramFolder folder;
    MsgBoxRecorder boxes;
    // A connection must be reported, or the check would stop at the connection box and never reach
    // the request this test is about.
    const platform::ConnectionProbe previous = platform::SetConnectionProbe([] { return true; });
    HttpTestServer server;
    auto owner = std::make_unique<QObject>();
    // Never answered: the owner goes while the check waits (the time-out is a hang guard).
    FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400, testing_support::kHangGuardMs});
    HttpResponse late = HttpResponse::Ok("<rss><channel><title>Late</title></channel></rss>");
    late.held = true;
    // Runs once the server has the request, so the owner dies inside CheckFeed's wait and not
    // before it.
    late.whenRequested = [&owner] { owner.reset(); };
    server.Route("/slow", late);
    auto* stopper = new FeedFetch::FetchStopper(owner.get());
    // The timer is a child of the owner and is deleted with it in the middle of CheckFeed, so
    // nothing may use it after that call.
    auto* timer = new QTimer(owner.get());
    const FeedCheckUrl::CheckResult result = FeedCheckUrl::CheckFeed(server.Url("/slow"), *timer, stopper);
    FeedFetch::SetTimeouts({});
    EXPECT_TRUE(result.Abandoned);
    EXPECT_EQ(result.FeedType, -1);
    EXPECT_EQ(boxes.Count(), 0);
    // An abandoned check must not leave a debug document behind either.
    EXPECT_FALSE(QFile::exists(folder.File("program/Debug.xml")));
    platform::SetConnectionProbe(previous);
}

TEST(FeedCheckUrl, AStoppedOwnerEndsTheCheckBeforeItsRequest) {
    TempProgramFolder folder;
    MsgBoxRecorder boxes;
    HttpTestServer server;
    server.Route("/rss", HttpResponse::Ok("<rss/>"));
    FeedFetch::FetchStopper stopper;
    QTimer timer;
    int probes = 0;
    // Without a connection the check asks the user first, which gives the box handler its moment
    // to stop the check.
    const platform::ConnectionProbe previous = platform::SetConnectionProbe([&] {
        ++probes;
        return false;
    });
    // The user answers Retry, but the dialog was closed meanwhile.
    platform::SetMsgBoxHandler([&](const platform::MsgBoxRequest&) {
        stopper.Stop();
        return platform::vbRetry;
    });
    const FeedCheckUrl::CheckResult result = FeedCheckUrl::CheckFeed(server.Url("/rss"), timer, &stopper);
    EXPECT_TRUE(result.Abandoned);
    // Following the Retry would have probed a second time; the stop has to be looked at after the
    // box closes and before the answer is acted on.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(server.Requests().size(), 0);
    // The probe refers to the local counter, so it has to be replaced before the test returns.
    platform::SetConnectionProbe(previous);
}

}  // namespace
