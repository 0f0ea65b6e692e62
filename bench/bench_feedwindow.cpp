// The feed window with real widgets offscreen, on a Feed Data file of 10,000 items. Each
// benchmark measures its target and its yardstick in the same run and reports the ratio:
// - opening a window until its list is filled, against the engine's LoadItemsFromFile of
//   the same file into memory (target: ratio at most 2), with the memory the open window
//   keeps (heap in use) and the growth of the process while it opens (resident size);
// - sorting the 10,000 rows by "Published On" (target: at most 50 ms);
// - clicking an unread item until its preview is shown, against one load and save of the
//   file (target: ratio at most 1.5).
// Large feeds and large items, with the longest time the window went without painting
// (paint events of the list, and the ticks of a 20 ms timer that asks for them):
// - storing and listing 100,000 new items into an open window, against the store of the
//   same items without a window (target: ratio at most 3);
// - a feed of 200,000 new items from a server on 127.0.0.1, until every item is listed
//   (targets: a few seconds, and no gap between paints longer than a second);
// - previewing an item of a 50 MB description and one of a flat 300 x 300 table
//   (target: the window answers again within about a second).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <malloc.h>
#include <memory>
#include <unistd.h>

#include "FeedDataFixture.h"
#include "core/platform/Connection.h"
#include "core/platform/MsgBox.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "shell/ItemListView.h"
#include "shell/PreviewBrowser.h"
#include "shell/frmViewFeed.h"
#include "support/HttpTestServer.h"
#include "support/MemoryItemList.h"

namespace {

using bench_feeds::kFeed;
using bench_feeds::NullCaption;
using bench_feeds::NullReporter;
constexpr int kItems = 10000;

// Items on 28 days at every hour and minute, all unread.
QList<FeedItemRecord> Items() {
    QList<FeedItemRecord> items;
    for (int i = 0; i < kItems; ++i) {
        FeedItemRecord r = bench_feeds::MakeItem(i, 1 + i % 28);
        r.Time = QStringLiteral("%1:%2:06").arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        items.append(r);
    }
    return items;
}

// The 10,000-item file beside the delivered template.
struct Setup : bench_feeds::FeedDataFolder {
    Setup() : FeedDataFolder(Items(), QStringLiteral("20261228230006")) {
        const QString delivered = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/view.tpl");
        if (!QFile::copy(delivered, dir.path() + QStringLiteral("/view.tpl"))) {
            QFile tpl(dir.path() + QStringLiteral("/view.tpl"));
            tpl.open(QIODevice::WriteOnly);
            tpl.write("<html><body><h1>[[title]]</h1><p>[[date]] [[time]]</p>[[desc]]<p><a href=\"[[link]]\">"
                      "[[link]]</a></p><p>[[app]]</p></body></html>");
        }
    }
};

Setup& TheSetup() {
    static int argc = 1;
    static char name[] = "bench_feedwindow";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    Q_UNUSED(app);
    static Setup setup;
    // Nothing may wait for a click here.
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest& r) { return platform::DefaultButtonOf(r.style); });
    FeedFetch::SetTimeouts({10000, 0, 6000});
    return setup;
}

// Heap in use: what stays allocated, without the pages a passing peak left behind.
long HeapKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

long ResidentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double EngineLoadMs() {
    MemoryItemList list;
    NullCaption caption;
    NullReporter reporter;
    FeedViewEngine engine(list, caption, reporter);
    engine.SetFeedID(kFeed);
    QElapsedTimer t;
    t.start();
    engine.LoadItemsFromFile();
    return t.nsecsElapsed() / 1e6;
}

// Creates and shows a feed window; its first load starts at once.
frmViewFeed* StartWindow(const QString& id, const QString& url, bool check) {
    auto* feed = new frmViewFeed;
    feed->SetFeedID(id);
    feed->SetFeedURL(url);
    feed->SetFeedCaption(QStringLiteral("Bench"));
    feed->SetFeedType(kFeedRss);
    feed->SetCheckForNewItems(check);
    feed->Load();
    feed->SubWindow()->resize(1100, 760);
    feed->SubWindow()->show();
    return feed;
}

// Runs events until the window's load has ended with at least rows rows, or the deadline
// has passed; false then.
bool WaitForRows(frmViewFeed* feed, int rows, qint64 deadlineMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (feed->Engine().tmrDelay().isActive() || feed->Engine().IsLoading() || feed->lstItems()->RowCount() < rows) {
        if (t.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Laid out and painted once.
    QCoreApplication::processEvents();
    return true;
}

// Opens a feed window and returns once its list holds every stored item and is shown.
frmViewFeed* OpenWindow() {
    frmViewFeed* feed = StartWindow(kFeed, QStringLiteral("http://127.0.0.1:9/feed.xml"), false);
    WaitForRows(feed, kItems);
    return feed;
}

void Close(frmViewFeed* feed) {
    feed->Unload();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_OpenFeedWindow_10k(benchmark::State& state) {
    TheSetup().Restore();
    double windowMs = 0, engineMs = 0;
    long addedKiB = 0, addedHeapKiB = 0;
    int runs = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        const long heapBefore = HeapKiB();
        QElapsedTimer t;
        t.start();
        frmViewFeed* feed = OpenWindow();
        windowMs += t.nsecsElapsed() / 1e6;
        if (runs == 0) {
            addedKiB = ResidentKiB() - before;
            addedHeapKiB = HeapKiB() - heapBefore;
        }
        state.PauseTiming();
        Close(feed);
        engineMs += EngineLoadMs();
        state.ResumeTiming();
        ++runs;
    }
    state.counters["window_ms"] = windowMs / runs;
    state.counters["engine_ms"] = engineMs / runs;
    state.counters["ratio"] = windowMs / engineMs;  // target: at most 2
    // What the open window keeps (heap in use), and what the process grew by to open it.
    state.counters["window_heap_KiB"] = static_cast<double>(addedHeapKiB);
    state.counters["window_rss_KiB"] = static_cast<double>(addedKiB);
}
BENCHMARK(BM_OpenFeedWindow_10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SortByPublishedOn_10k(benchmark::State& state) {
    TheSetup().Restore();
    frmViewFeed* feed = OpenWindow();
    double ms = 0;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        feed->lstItems_ColumnClick(kColumnPublishedOn);
        ms += t.nsecsElapsed() / 1e6;
        ++runs;
        state.PauseTiming();
        // Sorted by date: the item order is no longer that of the file.
        if (feed->lstItems()->SortKey() != kColumnDateSort) state.SkipWithError("not sorted by date");
        state.ResumeTiming();
    }
    state.counters["sort_ms"] = ms / runs;  // target: at most 50
    Close(feed);
}
BENCHMARK(BM_SortByPublishedOn_10k)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ClickUnreadItem_10k(benchmark::State& state) {
    TheSetup().Restore();
    frmViewFeed* feed = OpenWindow();
    double clickMs = 0, loadSaveMs = 0;
    int row = 0;
    for (auto _ : state) {
        ItemListView* list = feed->lstItems();
        if (!list->Row(row).Bold) state.SkipWithError("row is read already");
        list->SelectRow(row);
        QElapsedTimer t;
        t.start();
        feed->lstItems_ItemClick();
        clickMs += t.nsecsElapsed() / 1e6;
        state.PauseTiming();
        if (list->Row(row).Bold || feed->ucPreview()->SourceHtml().isEmpty()) state.SkipWithError("no preview");
        QElapsedTimer u;
        u.start();
        platform::XmlDocument doc;
        doc.LoadFile(TheSetup().path);
        doc.Save(TheSetup().path);
        loadSaveMs += u.nsecsElapsed() / 1e6;
        row += 7;
        state.ResumeTiming();
    }
    state.counters["click_ms"] = clickMs / state.iterations();
    state.counters["load_save_ms"] = loadSaveMs / state.iterations();
    state.counters["ratio"] = clickMs / loadSaveMs;  // target: at most 1.5
    Close(feed);
}
BENCHMARK(BM_ClickUnreadItem_10k)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---------------------------------------------------------------------------------------
// Large feeds and large items

// The feeds of the large checks and items, in the same program folder.
const QString kBigFeed = QStringLiteral("1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kLargeTextFeed = QStringLiteral("2A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kLargeTableFeed = QStringLiteral("3A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

void RemoveFeedData(const QString& id) { QFile::remove(FeedDataStore::PathFor(id)); }

// An RSS document of count items with short texts, each a second older than the one
// before (newest first, as feeds list them).
QByteArray BigRss(int count) {
    QByteArray rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Big</title>"
                     "<link>http://127.0.0.1/</link><description>d</description>";
    rss.reserve(count * 190);
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int i = count - 1; i >= 0; --i) {
        const int day = 1 + i / 86400 % 28;
        const QByteArray n = QByteArray::number(i);
        rss += "<item><title>Item " + n + " of a large feed</title><link>http://127.0.0.1/items/" + n +
               "</link><pubDate>" + days[i % 7] + ", " + QByteArray::number(day) + " Dec 2026 " +
               QString::asprintf("%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60).toLatin1() +
               " GMT</pubDate><description>Short text of item " + n + ".</description></item>";
    }
    rss += "</channel></rss>";
    return rss;
}

// Times of the list's paints, and of the ticks of a 20 ms timer that asks the list to
// paint: the longest gap between two of them is the longest time the window froze.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget* viewport) : viewport_(viewport) {
        viewport->installEventFilter(this);
        ticker_.setInterval(20);
        QObject::connect(&ticker_, &QTimer::timeout, this, [this] {
            ticks_.Mark(clock_.elapsed());
            if (viewport_) viewport_->update();
        });
        clock_.start();
        paints_.Mark(0);
        ticks_.Mark(0);
        ticker_.start();
    }
    // Ends the measurement: the time since the last paint and tick counts as well.
    void Stop() {
        ticker_.stop();
        paints_.Mark(clock_.elapsed());
        ticks_.Mark(clock_.elapsed());
    }
    double LongestPaintGapMs() const { return static_cast<double>(paints_.longest); }
    double LongestTickGapMs() const { return static_cast<double>(ticks_.longest); }
    int Paints() const { return paints_.count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_ && event->type() == QEvent::Paint) paints_.Mark(clock_.elapsed());
        return false;
    }

private:
    struct Gaps {
        qint64 last = 0, longest = 0;
        int count = 0;
        void Mark(qint64 now) {
            longest = std::max(longest, now - last);
            last = now;
            ++count;
        }
    };
    QPointer<QWidget> viewport_;
    QElapsedTimer clock_;
    QTimer ticker_;
    Gaps paints_, ticks_;
};

void BM_StoreAndListNewItems_100k(benchmark::State& state) {
    TheSetup();
    constexpr int kCount = 100000;
    const QString text = QString::fromUtf8(BigRss(kCount));
    double windowMs = 0, storeMs = 0, gapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFeedData(kBigFeed);
        frmViewFeed* feed = StartWindow(kBigFeed, QStringLiteral("http://127.0.0.1:9/big.xml"), false);
        WaitForRows(feed, 0);
        if (feed->Engine().ParseRSS(text) != kCount) state.SkipWithError("the document did not parse");
        const QList<FeedItemRecord> items = feed->Engine().ParsedItems();
        PaintClock paints(feed->lstItems()->viewport());
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        feed->Engine().AddNewItems();
        QCoreApplication::processEvents();  // and shown
        windowMs += t.nsecsElapsed() / 1e6;

        state.PauseTiming();
        paints.Stop();
        gapMs = std::max(gapMs, paints.LongestPaintGapMs());
        ItemListView* list = feed->lstItems();
        if (list->RowCount() != kCount || !list->Row(0).Bold || list->Row(0).Title != "Item 99999 of a large feed") {
            state.SkipWithError("the new items are not listed newest first");
        }
        Close(feed);
        RemoveFeedData(kBigFeed);
        QString latest;
        t.restart();
        FeedDataStore(kBigFeed).AddNewItems(items, latest);
        storeMs += t.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    RemoveFeedData(kBigFeed);
    state.counters["window_ms"] = windowMs / state.iterations();
    state.counters["store_ms"] = storeMs / state.iterations();
    state.counters["ratio"] = windowMs / storeMs;  // target: at most 3
    state.counters["longest_paint_gap_ms"] = gapMs;
}
BENCHMARK(BM_StoreAndListNewItems_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BigFeedFromServer_200k(benchmark::State& state) {
    TheSetup();
    constexpr int kCount = 200000;
    testing_support::HttpTestServer server;
    server.Route("/big.xml", testing_support::HttpResponse::Ok(BigRss(kCount), "application/rss+xml"));
    const platform::ConnectionProbe previousProbe = platform::SetConnectionProbe([] { return true; });
    FeedFetch::SetTimeouts({60000, 0, 6000});
    double totalMs = 0, paintGapMs = 0, tickGapMs = 0;
    int paints = 0;
    for (auto _ : state) {
        RemoveFeedData(kBigFeed);
        QElapsedTimer t;
        t.start();
        frmViewFeed* feed = StartWindow(kBigFeed, server.Url(QStringLiteral("/big.xml")), true);
        PaintClock clock(feed->lstItems()->viewport());
        const bool listed = WaitForRows(feed, kCount, 900000);
        clock.Stop();
        totalMs += t.nsecsElapsed() / 1e6;
        state.PauseTiming();
        const ItemRow top = feed->lstItems()->Row(0);
        if (!listed || top.Title != "Item 199999 of a large feed" || !top.Bold) {
            state.SkipWithError("the feed's items were not all listed, newest first");
        }
        paintGapMs = std::max(paintGapMs, clock.LongestPaintGapMs());
        tickGapMs = std::max(tickGapMs, clock.LongestTickGapMs());
        paints += clock.Paints();
        Close(feed);
        RemoveFeedData(kBigFeed);
        state.ResumeTiming();
    }
    FeedFetch::SetTimeouts({10000, 0, 6000});
    platform::SetConnectionProbe(previousProbe);
    state.counters["total_ms"] = totalMs / state.iterations();  // target: a few seconds
    state.counters["longest_paint_gap_ms"] = paintGapMs;        // target: at most 1000
    state.counters["longest_tick_gap_ms"] = tickGapMs;
    state.counters["paints"] = static_cast<double>(paints) / state.iterations();
}
BENCHMARK(BM_BigFeedFromServer_200k)->Unit(benchmark::kMillisecond)->Iterations(1);

// A feed holding one large item, stored unread; kept as bytes to be put back before each
// click.
struct LargeItem {
    QString feed;
    QByteArray bytes;
    LargeItem(const QString& id, const FeedItemRecord& item) : feed(id) {
        FeedDataStore store(feed);
        store.SaveNewItems({item});
        QFile f(store.Path());
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
    }
    void Restore() const {
        QFile f(FeedDataStore::PathFor(feed));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
};

// Fifty megabytes of ordinary paragraphs.
const LargeItem& LargeText() {
    static const LargeItem item = [] {
        FeedItemRecord r = bench_feeds::MakeItem(1, 14);
        const QString paragraph = QStringLiteral("<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, "
                                                 "sed do eiusmod tempor incididunt ut labore et dolore magna.</p>\n");
        r.Description = paragraph.repeated(50 * 1000 * 1000 / paragraph.size());
        return LargeItem(kLargeTextFeed, r);
    }();
    return item;
}

// A flat table of 300 x 300 cells (0.9 MB).
const LargeItem& LargeTable() {
    static const LargeItem item = [] {
        FeedItemRecord r = bench_feeds::MakeItem(2, 13);
        QString cells = QStringLiteral("<table>");
        for (int row = 0; row < 300; ++row) {
            cells += QStringLiteral("<tr>");
            for (int c = 0; c < 300; ++c) cells += QStringLiteral("<td>%1</td>").arg(row * 300 + c);
            cells += QStringLiteral("</tr>");
        }
        r.Description = cells + QStringLiteral("</table>");
        return LargeItem(kLargeTableFeed, r);
    }();
    return item;
}

// Clicks the item's unread row from the event loop, and runs events a second longer.
void BM_PreviewLargeItem(benchmark::State& state, const LargeItem& (*which)()) {
    TheSetup();
    const LargeItem& item = which();
    double clickMs = 0, gapMs = 0, pageChars = 0;
    bool plain = false;
    for (auto _ : state) {
        state.PauseTiming();
        item.Restore();
        frmViewFeed* feed = StartWindow(item.feed, QStringLiteral("http://127.0.0.1:9/large.xml"), false);
        WaitForRows(feed, 1);
        ItemListView* list = feed->lstItems();
        list->SelectRow(0);
        QCoreApplication::processEvents();
        PaintClock clock(feed->ucPreview()->viewport());
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        qint64 clicked = -1;
        QTimer::singleShot(0, feed, [feed, &t, &clicked] {
            feed->lstItems_ItemClick();
            clicked = t.elapsed();
        });
        while (clicked < 0 || t.elapsed() < clicked + 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        state.PauseTiming();
        clock.Stop();
        clickMs += static_cast<double>(clicked);
        gapMs = std::max(gapMs, clock.LongestTickGapMs());
        if (list->Row(0).Bold || feed->ucPreview()->SourceHtml().isEmpty()) state.SkipWithError("no preview");
        pageChars = static_cast<double>(feed->ucPreview()->SourceHtml().size());
        plain = !feed->ucPreview()->document()->toHtml().contains(QStringLiteral("<table"));
        Close(feed);
        state.ResumeTiming();
    }
    state.counters["click_ms"] = clickMs / state.iterations();
    state.counters["longest_tick_gap_ms"] = gapMs;  // target: about 1000 at most
    state.counters["page_chars"] = pageChars;
    state.counters["shown_as_text"] = plain ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_PreviewLargeItem, Description50MB, &LargeText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewLargeItem, FlatTable300x300, &LargeTable)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
