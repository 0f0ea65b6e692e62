// The feed window with real widgets offscreen, on a Feed Data file of 10,000 items. Each
// benchmark measures its target and its yardstick in the same run and reports the ratio:
// - opening a window until its list is filled, against the engine's LoadItemsFromFile of
//   the same file into memory (target: ratio at most 2), with the memory the open window
//   keeps (heap in use) and the growth of the process while it opens (resident size);
// - sorting the 10,000 rows by "Published On" (target: at most 50 ms);
// - clicking an unread item until its preview is shown, against one load and save of the
//   file (target: ratio at most 0.25), in a feed of 10,000 and of 100,000 items; the file
//   holds every mark once the window has closed.
// Large feeds and large items, with the longest time the window went without painting
// (paint events of the list, and the ticks of a 20 ms timer that asks for them):
// - storing and listing 100,000 new items into an open window, against the store of the
//   same items without a window (target: ratio at most 3);
// - a feed of 200,000 new items from a server on 127.0.0.1, until every item is listed
//   (targets: a few seconds, and no gap between paints longer than a second);
// - previewing an item of a 50 MB description and one of a flat 300 x 300 table
//   (target: the window answers again within about a second);
// - previewing items of tables nested in one another, and a newsletter of layout tables,
//   against a flat table of 1,400 cells, which the window shows in about a second: the
//   longest the window froze on the click, and on "Toggle Panel" after it (target: ratio
//   at most 1.5 for each);
// - the same for pages written to keep a browser busy (BM_PreviewHostile: the shapes that
//   once froze the window, and others of the same kinds), for shapes of kinds an estimate
//   of the layout does not count that the tests never see (BM_PreviewHeldOut), and for
//   realistic items (BM_PreviewRealistic), from tests/support/PreviewPages.h, their
//   pictures from a server on 127.0.0.1 (target: ratio at most 1.5 for each, first showing
//   and width change);
// - a newsletter clicked right after the two pages that keep the parser long
//   (BM_PreviewAfterParserPages: shown as a page, shown_as_text 0, ratio at most 1.5).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <malloc.h>
#include <map>
#include <memory>
#include <unistd.h>

#include "FeedDataFixture.h"
#include "core/platform/Connection.h"
#include "core/platform/MsgBox.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "shell/ItemListView.h"
#include "shell/PreviewBrowser.h"
#include "shell/frmViewFeed.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/PreviewPages.h"
#include "tests/support/TestSupport.h"

namespace {

using bench_feeds::kFeed;
using bench_feeds::NullCaption;
using bench_feeds::NullReporter;
constexpr int kItems = 10000;

// Items on 28 days at every hour and minute, all unread.
QList<FeedItemRecord> Items(int count = kItems) {
    QList<FeedItemRecord> items;
    for (int i = 0; i < count; ++i) {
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
frmViewFeed* OpenWindow(const QString& id = kFeed, int items = kItems) {
    frmViewFeed* feed = StartWindow(id, QStringLiteral("http://127.0.0.1:9/feed-%1.xml").arg(id), false);
    WaitForRows(feed, items);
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

// Clicks unread rows (every seventh) of an open window of the feed, each until its preview
// is shown, against one load and save of a copy of the feed's file (the file itself is
// the writer's). Once the window has closed, the file holds every mark.
void ClickUnreadItems(benchmark::State& state, const QString& id, int items) {
    frmViewFeed* feed = OpenWindow(id, items);
    const QString path = FeedDataStore::PathFor(id);
    const QString yardstick = FeedDataStore::DataFolder() + QStringLiteral("/yardstick-%1.xml").arg(id);
    QFile::remove(yardstick);
    QFile::copy(path, yardstick);
    double clickMs = 0, loadSaveMs = 0, firstClickMs = -1;
    int row = 0;
    QStringList clicked;
    for (auto _ : state) {
        ItemListView* list = feed->lstItems();
        if (!list->Row(row).Bold) state.SkipWithError("row is read already");
        list->SelectRow(row);
        QElapsedTimer t;
        t.start();
        feed->lstItems_ItemClick();
        const double ms = t.nsecsElapsed() / 1e6;
        clickMs += ms;
        if (firstClickMs < 0) firstClickMs = ms;
        state.PauseTiming();
        if (list->Row(row).Bold || feed->ucPreview()->SourceHtml().isEmpty()) state.SkipWithError("no preview");
        clicked << list->Row(row).Tag;
        QElapsedTimer u;
        u.start();
        platform::XmlDocument doc;
        doc.LoadFile(yardstick);
        doc.Save(yardstick);
        loadSaveMs += u.nsecsElapsed() / 1e6;
        row += 7;
        state.ResumeTiming();
    }
    QElapsedTimer closing;
    closing.start();
    Close(feed);
    const double closeMs = closing.nsecsElapsed() / 1e6;
    QFile::remove(yardstick);
    const FeedDataContents stored = FeedDataStore(id).Read();
    for (const StoredItem& item : stored.Items) {
        if (clicked.contains(item.Link) && !item.Read) state.SkipWithError("a mark is not in the file");
    }
    if (!FeedDataWriter::Instance().Pending(path).isEmpty()) state.SkipWithError("marks still pending");
    state.counters["click_ms"] = clickMs / state.iterations();
    state.counters["first_click_ms"] = firstClickMs;  // the first click after the window opened
    state.counters["load_save_ms"] = loadSaveMs / state.iterations();
    state.counters["ratio"] = clickMs / loadSaveMs;  // target: at most 0.25
    state.counters["close_ms"] = closeMs;            // the window's close, which saves what is pending
}

void BM_ClickUnreadItem_10k(benchmark::State& state) {
    TheSetup().Restore();
    ClickUnreadItems(state, kFeed, kItems);
}
BENCHMARK(BM_ClickUnreadItem_10k)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same in a feed of 100,000 items, in the same program folder.
const QString kFeed100k = QStringLiteral("6A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

void BM_ClickUnreadItem_100k(benchmark::State& state) {
    TheSetup();
    constexpr int kCount = 100000;
    QFile::remove(FeedDataStore::PathFor(kFeed100k));
    const QString latest = QStringLiteral("20261228230006");
    FeedDataStore(kFeed100k).SaveNewItems(Items(kCount), &latest);
    ClickUnreadItems(state, kFeed100k, kCount);
    QFile::remove(FeedDataStore::PathFor(kFeed100k));
}
BENCHMARK(BM_ClickUnreadItem_100k)->Unit(benchmark::kMillisecond)->Iterations(20);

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
    // The titles of items clicked, one right after the other, before the one timed (the
    // one of title timed; without, the first row).
    QStringList before;
    QString timed;
    LargeItem(const QString& id, const FeedItemRecord& item) : LargeItem(id, QList<FeedItemRecord>{item}) {}
    LargeItem(const QString& id, const QList<FeedItemRecord>& items) : feed(id) {
        FeedDataStore store(feed);
        store.SaveNewItems(items);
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

// The feed of the items of nested tables and of their yardstick.
const QString kNestedFeed = QStringLiteral("4A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kFlatFeed = QStringLiteral("5A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

// An item of its own in the feed (the feed's file holds it alone).
LargeItem ItemOf(const QString& feed, int i, const QString& description) {
    RemoveFeedData(feed);
    FeedItemRecord r = bench_feeds::MakeItem(i, 12);
    r.Description = description;
    return LargeItem(feed, r);
}

using preview_pages::CellTable;

// The markup inside tables of one cell each, levels deep.
QString InOneCellTables(const QString& inner, int levels) { return preview_pages::InTables(inner, levels); }

QString Paragraphs(int chars) {
    const QString paragraph = QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                                             "eiusmod tempor incididunt ut labore et dolore magna.</p>\n");
    return paragraph.repeated(chars / paragraph.size());
}

// A newsletter as feeds carry them: a column of layout tables four levels deep, with
// six articles, their pictures and buttons, and a footer of link tables (7 KB, 59 cells).
QString Newsletter() {
    const QString words = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                         "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
                                         "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo. ");
    QString s = QStringLiteral("<table width=\"600\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\">"
                               "<tr><td><table width=\"100%\" cellpadding=\"10\"><tr><td><img src=\"cid:logo\" "
                               "width=\"120\" height=\"40\"></td><td align=\"right\" style=\"font-size:12px;"
                               "color:#888\">Weekly news<br>Issue 42</td></tr></table></td></tr>");
    for (int a = 0; a < 6; ++a) {
        s += QStringLiteral("<tr><td><table width=\"100%\" cellpadding=\"8\"><tr><td width=\"180\" valign=\"top\">"
                            "<img src=\"cid:picture%1\" width=\"160\" height=\"100\"></td><td valign=\"top\">"
                            "<h2 style=\"font-size:18px;color:#333\">Article number %1</h2><p style=\"font-size:"
                            "14px;color:#555\">%2</p><table cellpadding=\"6\"><tr><td style=\"background-color:"
                            "#2f8f98\"><a href=\"https://example.org/%1\" style=\"color:#fff\">Read more</a></td>"
                            "</tr></table></td></tr></table></td></tr>")
                 .arg(a)
                 .arg(words.repeated(2));
    }
    s += QStringLiteral("<tr><td><table width=\"100%\" cellpadding=\"10\"><tr>");
    for (int c = 0; c < 3; ++c) {
        s += QStringLiteral("<td valign=\"top\"><b>Column %1</b><br><a href=\"https://example.org/one\">Link one</a>"
                            "<br><a href=\"https://example.org/two\">Link two</a><table><tr>")
                 .arg(c);
        for (int i = 0; i < 3; ++i) {
            s += QStringLiteral("<td><table><tr><td><img src=\"cid:icon%1\" width=\"16\" height=\"16\"></td>"
                                "<td>Network %1</td></tr></table></td>")
                     .arg(i);
        }
        s += QStringLiteral("</tr></table></td>");
    }
    return s + QStringLiteral("</tr></table></td></tr><tr><td align=\"center\">You receive this because you "
                              "subscribed. <a href=\"https://example.org/stop\">Unsubscribe</a></td></tr></table>");
}

// The yardstick: a flat table of 1,400 cells (25 KB).
const LargeItem& FlatTable1400() {
    static const LargeItem item = ItemOf(kFlatFeed, 3, CellTable(1400));
    return item;
}
// 100 cells inside 6 one-cell tables (1.9 KB).
const LargeItem& Nested100Cells() {
    static const LargeItem item = ItemOf(kNestedFeed, 4, InOneCellTables(CellTable(100), 6));
    return item;
}
// 400 cells, the same nesting (7 KB).
const LargeItem& Nested400Cells() {
    static const LargeItem item = ItemOf(kNestedFeed, 5, InOneCellTables(CellTable(400), 6));
    return item;
}
// 1,400 cells at table depth 4 (25 KB).
const LargeItem& Depth4Cells1400() {
    static const LargeItem item = ItemOf(kNestedFeed, 6, InOneCellTables(CellTable(1400), 3));
    return item;
}
// 1,400 cells at table depth 7 (25 KB).
const LargeItem& Depth7Cells1400() {
    static const LargeItem item = ItemOf(kNestedFeed, 7, InOneCellTables(CellTable(1400), 6));
    return item;
}
// 150,000 characters inside 7 nested tables.
const LargeItem& Text150kIn7Tables() {
    static const LargeItem item = ItemOf(kNestedFeed, 8, InOneCellTables(Paragraphs(150000), 7));
    return item;
}
const LargeItem& NewsletterItem() {
    static const LargeItem item = ItemOf(kNestedFeed, 9, Newsletter());
    return item;
}

struct PreviewTimes {
    double clickMs = 0;   // until the click's handler returned
    double frozenMs = 0;  // the longest gap between ticks, from the click to a second after it
    double toggleMs = 0;  // the panel's toggle, there and back, until the window answers again
    qsizetype pageChars = 0;
    bool asText = false;
    bool firstPartOnly = false;
    int tableLevels = 0;
    double estimateMs = 0;
    bool shown = false;
};

// Clicks the item's unread row from the event loop and runs events a second longer; then
// narrows the window by the option panel's width and widens it again, as "Toggle Panel"
// twice does.
PreviewTimes Preview(const LargeItem& item) {
    PreviewTimes times;
    item.Restore();
    frmViewFeed* feed = StartWindow(item.feed, QStringLiteral("http://127.0.0.1:9/large.xml"), false);
    WaitForRows(feed, static_cast<int>(item.before.size()) + 1);
    ItemListView* list = feed->lstItems();
    const auto rowOf = [list](const QString& title) {
        for (int r = 0; r < list->RowCount(); ++r) {
            if (list->Row(r).Title == title) return r;
        }
        return 0;
    };
    const int row = item.timed.isEmpty() ? 0 : rowOf(item.timed);
    list->SelectRow(row);
    QCoreApplication::processEvents();
    PaintClock clock(feed->ucPreview()->viewport());

    QElapsedTimer t;
    t.start();
    qint64 clicked = -1;
    // The items before are clicked one right after the other, the last of them just before
    // the one timed.
    for (const QString& title : item.before) {
        list->SelectRow(rowOf(title));
        feed->lstItems_ItemClick();
    }
    list->SelectRow(row);
    QTimer::singleShot(0, feed, [feed, &t, &clicked] {
        feed->lstItems_ItemClick();
        clicked = t.elapsed();
    });
    // A second after the click, and until the page and its pictures are shown and a
    // picture's last placing has had its time.
    PreviewBrowser* preview = feed->ucPreview();
    qint64 settled = -1;
    while (clicked < 0 || t.elapsed() < clicked + 1000 || settled < 0 || t.elapsed() < settled + 2 * 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const bool quiet = clicked >= 0 && !preview->PagePending() && preview->PendingImages() == 0;
        if (!quiet) settled = -1;
        if (quiet && settled < 0) settled = t.elapsed();
        if (t.elapsed() > 60000) break;
    }
    clock.Stop();
    times.clickMs = static_cast<double>(clicked);
    times.frozenMs = clock.LongestTickGapMs();

    QMdiSubWindow* window = feed->SubWindow();
    const QSize size = window->size();
    t.restart();
    for (const int width : {size.width() - 250, size.width()}) {
        window->resize(width, size.height());
        QCoreApplication::processEvents();
    }
    times.toggleMs = t.nsecsElapsed() / 1e6;

    times.shown = !list->Row(row).Bold && !feed->ucPreview()->SourceHtml().isEmpty();
    times.pageChars = feed->ucPreview()->SourceHtml().size();
    times.asText = feed->ucPreview()->ShowsAsText();
    times.firstPartOnly = feed->ucPreview()->ShowsFirstPartOnly();
    times.tableLevels = feed->ucPreview()->TableLevels();
    times.estimateMs = feed->ucPreview()->LayoutCostUs() / 1000;
    Close(feed);
    return times;
}

void BM_PreviewLargeItem(benchmark::State& state, const LargeItem& (*which)()) {
    TheSetup();
    const LargeItem& item = which();
    double clickMs = 0, gapMs = 0;
    PreviewTimes last;
    for (auto _ : state) {
        last = Preview(item);
        state.PauseTiming();
        clickMs += last.clickMs;
        gapMs = std::max(gapMs, last.frozenMs);
        if (!last.shown) state.SkipWithError("no preview");
        state.ResumeTiming();
    }
    state.counters["click_ms"] = clickMs / state.iterations();
    state.counters["longest_tick_gap_ms"] = gapMs;  // target: about 1000 at most
    state.counters["page_chars"] = static_cast<double>(last.pageChars);
    state.counters["shown_as_text"] = last.asText ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_PreviewLargeItem, Description50MB, &LargeText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewLargeItem, FlatTable300x300, &LargeTable)->Unit(benchmark::kMillisecond)->Iterations(3);

// The item against the flat table of 1,400 cells, each clicked in turn in every run, the
// table first (the item's file made afresh first where it is written again in a run).
void PreviewAgainstFlatTable(benchmark::State& state, const LargeItem& item, bool restore) {
    double frozenMs = 0, toggleMs = 0, flatFrozenMs = 0, flatToggleMs = 0;
    PreviewTimes last;
    for (auto _ : state) {
        // The yardstick first, so that readings the item leaves behind cannot touch it.
        state.PauseTiming();
        const PreviewTimes flat = Preview(FlatTable1400());
        if (restore) item.Restore();
        state.ResumeTiming();
        last = Preview(item);
        state.PauseTiming();
        if (!last.shown || !flat.shown) {
            state.SkipWithError("no preview");
            break;
        }
        if (flat.asText) {
            state.SkipWithError("the flat table was shown as text");
            break;
        }
        frozenMs += last.frozenMs;
        toggleMs += last.toggleMs;
        flatFrozenMs += flat.frozenMs;
        flatToggleMs += flat.toggleMs;
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["frozen_ms"] = frozenMs / runs;
    state.counters["toggle_ms"] = toggleMs / runs;
    state.counters["flat_frozen_ms"] = flatFrozenMs / runs;
    state.counters["flat_toggle_ms"] = flatToggleMs / runs;
    state.counters["ratio"] = frozenMs / flatFrozenMs;         // target: at most 1.5
    state.counters["toggle_ratio"] = toggleMs / flatToggleMs;  // target: at most 1.5
    state.counters["page_chars"] = static_cast<double>(last.pageChars);
    state.counters["shown_as_text"] = last.asText ? 1 : 0;
    state.counters["first_part_only"] = last.firstPartOnly ? 1 : 0;
    state.counters["table_levels"] = last.tableLevels;
    state.counters["estimate_ms"] = last.estimateMs;
}

void BM_PreviewNestedTables(benchmark::State& state, const LargeItem& (*which)()) {
    TheSetup();
    PreviewAgainstFlatTable(state, which(), false);
}
BENCHMARK_CAPTURE(BM_PreviewNestedTables, FlatTable1400, &FlatTable1400)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewNestedTables, Cells100In6Tables, &Nested100Cells)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewNestedTables, Cells400In6Tables, &Nested400Cells)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewNestedTables, Cells1400AtDepth4, &Depth4Cells1400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewNestedTables, Cells1400AtDepth7, &Depth7Cells1400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewNestedTables, Text150kIn7Tables, &Text150kIn7Tables)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewNestedTables, Newsletter, &NewsletterItem)->Unit(benchmark::kMillisecond)->Iterations(3);

// Pictures of the preview's pages, from a server on 127.0.0.1: every address the page
// names there is answered with a picture, and one picture 30,000 pixels high.
testing_support::HttpTestServer& PictureServer() {
    static auto* const server = new testing_support::HttpTestServer;
    return *server;
}

void ServePictures(const QString& description) {
    static QSet<QString> served;
    static const QByteArray picture = testing_support::Png(120, 80, Qt::darkCyan);
    static const QByteArray tall = testing_support::Png(10, 30000, Qt::darkRed);
    const QString base = PictureServer().Url(QString());
    static const QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
    for (auto m = src.globalMatch(description); m.hasNext();) {
        const QString address = m.next().captured(1);
        if (!address.startsWith(base) || served.contains(address)) continue;
        served.insert(address);
        const QByteArray path = address.mid(base.size() - 1).toUtf8();
        PictureServer().Route(path,
                              testing_support::HttpResponse::Ok(path.contains("tall") ? tall : picture, "image/png"));
    }
}

// Pages of other shapes written to keep a browser busy, of kinds an estimate of the layout
// does not count, held out of the tests: what a trial of the layout answers for a shape no
// one named beforehand.
QList<preview_pages::Page> HeldOutPages() {
    using preview_pages::InTables;
    QList<preview_pages::Page> pages;
    pages.append({"20,000 line breaks inside 6 one-cell tables", InTables(QStringLiteral("a<br>").repeated(20000), 6)});
    pages.append({"a <pre> of 15,000 lines of tabs inside 4 one-cell tables",
                  InTables(preview_pages::Pre(QStringLiteral("a\tb\tc\td\n").repeated(15000)), 4)});
    pages.append({"60,000 soft hyphens in one word inside 3 one-cell tables",
                  InTables(QStringLiteral("ab\u00AD").repeated(60000), 3)});
    pages.append(
        {"60,000 zero-width spaces inside 3 one-cell tables", InTables(QStringLiteral("ab\u200B").repeated(60000), 3)});
    pages.append({"Hebrew with points and digits, 50,000 times", QStringLiteral("\u05D0\u05B71").repeated(50000)});
    pages.append({"10,000 rules inside 2 one-cell tables", InTables(QStringLiteral("<hr>").repeated(10000), 2)});
    pages.append({"30,000 emoji with skin tones", QStringLiteral("\U0001F44D\U0001F3FD\uFE0F").repeated(30000)});
    return pages;
}

enum class PageSet { Hostile, HeldOut, Realistic };

QList<preview_pages::Page> PagesOf(PageSet set, const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    switch (set) {
    case PageSet::Hostile: return preview_pages::HostilePages(pictureBase);
    case PageSet::HeldOut: return HeldOutPages();
    case PageSet::Realistic: return preview_pages::RealisticPages(pictureBase);
    }
    return {};
}

// The pages written to keep a browser busy and the realistic items, each an item of its
// own, against the flat table of 1,400 cells.
const LargeItem& PreviewPageItem(PageSet set, int index) {
    static std::map<std::pair<PageSet, int>, std::unique_ptr<LargeItem>> items;
    auto& item = items[{set, index}];
    if (!item) {
        QString base = PictureServer().Url(QString());
        base.chop(1);
        const QList<preview_pages::Page> pages = PagesOf(set, base);
        ServePictures(pages[index].description);
        item = std::make_unique<LargeItem>(ItemOf(kNestedFeed, 100 + index, pages[index].description));
    }
    return *item;
}

void BM_PreviewPage(benchmark::State& state, PageSet set, int index) {
    TheSetup();
    PreviewAgainstFlatTable(state, PreviewPageItem(set, index), true);
}

const bool kPreviewPagesRegistered = [] {
    const std::pair<PageSet, const char*> sets[] = {{PageSet::Hostile, "BM_PreviewHostile/"},
                                                    {PageSet::HeldOut, "BM_PreviewHeldOut/"},
                                                    {PageSet::Realistic, "BM_PreviewRealistic/"}};
    for (const auto& [set, prefix] : sets) {
        const QList<preview_pages::Page> pages = PagesOf(set);
        for (int i = 0; i < pages.size(); ++i) {
            const std::string name = std::string(prefix) + QString::fromUtf8(pages[i].name).toStdString();
            benchmark::RegisterBenchmark(name.c_str(), BM_PreviewPage, set, i)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        }
    }
    return true;
}();

// The two pages that keep the parser long and a newsletter, clicked one right after the
// other: the newsletter is timed, and is to be shown as a page.
const QString kParserPagesFeed = QStringLiteral("7A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

const LargeItem& ParserPagesThenNewsletter() {
    static const LargeItem item = [] {
        RemoveFeedData(kParserPagesFeed);
        QString base = PictureServer().Url(QString());
        base.chop(1);
        const QString newsletter = preview_pages::Newsletter(3, base);
        ServePictures(newsletter);
        QList<FeedItemRecord> items;
        QStringList before;
        const QList<preview_pages::Page> parserPages = preview_pages::ParserPages();
        for (int i = 0; i < parserPages.size(); ++i) {
            FeedItemRecord r = bench_feeds::MakeItem(200 + i, 11);
            r.Description = parserPages[i].description;
            items.append(r);
            before << r.Title;
        }
        FeedItemRecord r = bench_feeds::MakeItem(210, 11);
        r.Description = newsletter;
        items.append(r);
        LargeItem made(kParserPagesFeed, items);
        made.before = before;
        made.timed = r.Title;
        return made;
    }();
    return item;
}

void BM_PreviewAfterParserPages(benchmark::State& state) {
    TheSetup();
    PreviewAgainstFlatTable(state, ParserPagesThenNewsletter(), true);
}
// One run: in the code before, the pages left behind kept the readers for seconds more.
BENCHMARK(BM_PreviewAfterParserPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
