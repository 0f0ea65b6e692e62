// The feed window and the scheduled check run one feed check: the same feed, served the
// same way, leaves the same Feed Data file behind whichever of the two checked it.
#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include "core/mUtil.h"
#include "core/platform/Connection.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/mScheduler.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/feeds/test_mScheduler_support.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/TestSupport.h"

using feed_tests::Item;
using feed_tests::ReadFile;
using feed_tests::RecordingCaption;
using feed_tests::RecordingReporter;
using feed_tests::Rss;
using feed_tests::RssItem;
using feed_tests::WriteFile;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

struct ParityCase {
    const char* name;
    QByteArray body;            // the document served
    bool timesOut = false;      // never answered: the fetch times out
    bool storedBefore = false;  // the file holds two items and a newest key already
    int expectedItems;          // items in the file afterwards
};

QList<ParityCase> Cases() {
    const QByteArray dated = Rss(RssItem("Newest", "https://p.example.org/3", "Tue, 15 Dec 2026 11:47:06 GMT") +
                                 RssItem("Middle", "https://p.example.org/2", "Mon, 14 Dec 2026 10:00:00 GMT") +
                                 RssItem("Oldest", "https://p.example.org/1", "Mon, 14 Dec 2026 08:00:00 GMT"));
    const QByteArray undated = Rss(RssItem("Dated", "https://p.example.org/d", "Tue, 15 Dec 2026 11:47:06 GMT") +
                                   RssItem("Undated", "https://p.example.org/u", ""));
    return {
        {"new items", dated, false, false, 3},
        {"new items after stored ones", dated, false, true, 4},
        {"no new items", Rss(RssItem("Old", "https://p.example.org/0", "Sun, 13 Dec 2026 07:00:00 GMT")), false, true,
         2},
        {"undated items", undated, false, false, 2},
        {"broken document", QByteArray("<rss><channel><item><title>cut"), false, true, 2},
        {"time-out", dated, true, true, 2},
    };
}

// The state a case starts from: two items stored and the key of the newer one.
void StoreBefore() {
    FeedDataStore store(kFeed);
    ASSERT_TRUE(store.SaveNewItems({Item("Old", "https://p.example.org/0", "13", "Dec", "2026", "07:00:00"),
                                    Item("Also old", "https://p.example.org/00", "14", "Dec", "2026", "09:00:00")}));
    ASSERT_TRUE(store.SaveLatestKey("20261214090000"));
}

// A fresh program folder and a server answering the case's document. The request's
// time-out is short where the case is one, else only a hang guard.
struct Scene {
    explicit Scene(const ParityCase& c) {
        HttpResponse answer = HttpResponse::Ok(c.body);
        answer.held = c.timesOut;
        server.Route("/feed", answer);
        FeedFetch::SetTimeouts({c.timesOut ? 400 : testing_support::kHangGuardMs, 400});
        if (c.storedBefore) StoreBefore();
    }
    TempProgramFolder folder;
    HttpTestServer server;
};

class FeedCheckParity : public ::testing::Test {
protected:
    void SetUp() override {
        previousProbe_ = platform::SetConnectionProbe([] { return true; });
        FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400});
    }
    void TearDown() override {
        FeedFetch::SetTimeouts({});
        platform::SetConnectionProbe(std::move(previousProbe_));
    }

    // Checks the feed as an open feed window does: the stored items listed, then the
    // check; a time-out box is answered Cancel.
    QByteArray ThroughTheWindow(const ParityCase& c) {
        const Scene scene(c);
        MsgBoxRecorder boxes;
        boxes.Answer(platform::vbCancel);
        MemoryItemList list;
        RecordingCaption caption;
        RecordingReporter reporter;
        FeedViewEngine engine(list, caption, reporter);
        engine.SetFeedID(kFeed);
        engine.SetFeedCaption("Parity");
        engine.SetFeedURL(scene.server.Url("/feed"));
        engine.SetFeedType(kFeedRss);
        engine.SetCheckForNewItems(true);
        EXPECT_TRUE(engine.LoadFeedData(true));
        EXPECT_EQ(list.RowCount(), c.expectedItems) << c.name;
        return ReadFile(FeedDataStore::PathFor(kFeed));
    }

    // Checks the same feed as the only feed of a scheduled check.
    QByteArray ThroughTheSchedule(const ParityCase& c) {
        const Scene scene(c);
        scheduler_tests::PopupRecorder popups;
        scheduler_tests::WriteSchedule(scene.folder,
                                       {scheduler_tests::Feed(kFeed, scene.server.Url("/feed"), "Parity")});
        MsgBoxRecorder boxes;
        mScheduler::ExecuteSchedule();
        EXPECT_EQ(boxes.Count(), 0) << c.name;
        return ReadFile(FeedDataStore::PathFor(kFeed));
    }

private:
    platform::ConnectionProbe previousProbe_;
};

}  // namespace

TEST_F(FeedCheckParity, BothCallersLeaveTheSameFeedDataFile) {
    for (const ParityCase& c : Cases()) {
        const QByteArray window = ThroughTheWindow(c);
        const QByteArray schedule = ThroughTheSchedule(c);
        EXPECT_EQ(window, schedule) << c.name;
        if (c.expectedItems == 0) continue;
        // The file itself holds what the case expects.
        TempProgramFolder folder;
        WriteFile(FeedDataStore::PathFor(kFeed), schedule);
        EXPECT_EQ(FeedDataStore(kFeed).Read().Items.size(), c.expectedItems) << c.name;
    }
}

namespace {

// A feed of n items listed oldest first, one hour apart from 1 Dec 2026 00:00.
QByteArray OldestFirst(int n) {
    QByteArray items;
    for (int i = 0; i < n; ++i) {
        const QDateTime when(QDate(2026, 12, 1), QTime(0, 0));
        const QByteArray date =
            QLocale(QLocale::English).toString(when.addSecs(3600LL * i), "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toUtf8();
        items += RssItem("Item " + QByteArray::number(i), "https://old.example.org/" + QByteArray::number(i), date);
    }
    return Rss(items);
}

}  // namespace

// Both callers store every item of a feed listed oldest first on its first check, and
// exactly the items added since on the next.
TEST_F(FeedCheckParity, FeedListedOldestFirstKeepsEveryItem) {
    for (const bool window : {true, false}) {
        TempProgramFolder folder;
        HttpTestServer server;
        server.Route("/feed", HttpResponse::Ok(OldestFirst(20)));
        MemoryItemList list;
        RecordingCaption caption;
        RecordingReporter reporter;
        FeedViewEngine engine(list, caption, reporter);
        engine.SetFeedID(kFeed);
        engine.SetFeedCaption("Oldest first");
        engine.SetFeedURL(server.Url("/feed"));
        engine.SetCheckForNewItems(true);
        scheduler_tests::PopupRecorder popups;
        scheduler_tests::WriteSchedule(folder, {scheduler_tests::Feed(kFeed, server.Url("/feed"), "Oldest first")});
        const auto check = [&] {
            if (window) {
                EXPECT_TRUE(engine.LoadFeedData(false));
            } else {
                mScheduler::ExecuteSchedule();
            }
        };

        check();
        FeedDataContents stored = FeedDataStore(kFeed).Read();
        EXPECT_EQ(stored.Items.size(), 20) << window;
        EXPECT_EQ(stored.LatestKey, "20261201190000") << window;

        server.Route("/feed", HttpResponse::Ok(OldestFirst(23)));
        check();
        stored = FeedDataStore(kFeed).Read();
        ASSERT_EQ(stored.Items.size(), 23) << window;
        QStringList last;
        for (qsizetype i = 20; i < 23; ++i) last << stored.Items[i].Title;
        last.sort();
        EXPECT_EQ(last, QStringList({"Item 20", "Item 21", "Item 22"})) << window;
        EXPECT_EQ(stored.LatestKey, "20261201220000") << window;
        if (window) {
            EXPECT_EQ(list.RowCount(), 23);
        }
    }
}

// An open feed window and the scheduled check take turns on one feed: whichever checks
// second finds nothing new, and every item is in the file once.
TEST_F(FeedCheckParity, WindowAndScheduleNeverStoreAnItemTwice) {
    for (const bool scheduleFirst : {true, false}) {
        TempProgramFolder folder;
        HttpTestServer server;
        server.Route("/feed",
                     HttpResponse::Ok(Rss(RssItem("B", "https://t.example.org/b", "Tue, 15 Dec 2026 11:47:06 GMT") +
                                          RssItem("A", "https://t.example.org/a", "Mon, 14 Dec 2026 10:00:00 GMT"))));
        MemoryItemList list;
        RecordingCaption caption;
        RecordingReporter reporter;
        FeedViewEngine engine(list, caption, reporter);
        engine.SetFeedID(kFeed);
        engine.SetFeedCaption("Shared");
        engine.SetFeedURL(server.Url("/feed"));
        engine.SetCheckForNewItems(false);
        EXPECT_TRUE(engine.LoadFeedData(true));  // the window is open on the empty file
        engine.SetCheckForNewItems(true);
        scheduler_tests::PopupRecorder popups;
        scheduler_tests::WriteSchedule(folder, {scheduler_tests::Feed(kFeed, server.Url("/feed"), "Shared")});

        if (scheduleFirst) {
            mScheduler::ExecuteSchedule();
            EXPECT_TRUE(engine.LoadFeedData(false));
            // The window stores nothing again, but lists what the schedule stored: new to it.
            EXPECT_EQ(list.RowCount(), 2);
            EXPECT_TRUE(engine.HasNewItems());
            EXPECT_EQ(caption.current, "Shared [new]");
            // The window's key follows the file.
            EXPECT_EQ(engine.LatestKey(), "20261215114706");
        } else {
            EXPECT_TRUE(engine.LoadFeedData(false));
            EXPECT_TRUE(engine.HasNewItems());
            mScheduler::ExecuteSchedule();
            EXPECT_TRUE(mScheduler::UpdatedFeeds().isEmpty());
        }
        const FeedDataContents stored = FeedDataStore(kFeed).Read();
        ASSERT_EQ(stored.Items.size(), 2) << scheduleFirst;
        EXPECT_NE(stored.Items[0].Id, stored.Items[1].Id);
    }
}

// A relative link is stored made absolute against the feed's address, by either caller.
TEST_F(FeedCheckParity, RelativeLinksAreStoredAbsolute) {
    for (const bool window : {true, false}) {
        TempProgramFolder folder;
        HttpTestServer server;
        server.Route("/news/feed", HttpResponse::Ok(Rss(RssItem("Rel", "items/1", "Tue, 15 Dec 2026 11:47:06 GMT"))));
        if (window) {
            MemoryItemList list;
            RecordingCaption caption;
            RecordingReporter reporter;
            FeedViewEngine engine(list, caption, reporter);
            engine.SetFeedID(kFeed);
            engine.SetFeedURL(server.Url("/news/feed"));
            engine.SetCheckForNewItems(true);
            EXPECT_TRUE(engine.LoadFeedData(false));
        } else {
            scheduler_tests::PopupRecorder popups;
            scheduler_tests::WriteSchedule(folder, {scheduler_tests::Feed(kFeed, server.Url("/news/feed"), "Rel")});
            mScheduler::ExecuteSchedule();
        }
        const FeedDataContents stored = FeedDataStore(kFeed).Read();
        ASSERT_EQ(stored.Items.size(), 1) << window;
        EXPECT_EQ(stored.Items[0].Link, server.Url("/news/items/1")) << window;
    }
}
