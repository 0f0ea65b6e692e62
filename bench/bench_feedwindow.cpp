// The feed window with real widgets offscreen, on a Feed Data file of 10,000 items. Each
// benchmark measures its target and its yardstick in the same run and reports the ratio:
// - opening a window until its list is filled, against the engine's LoadItemsFromFile of
//   the same file into memory (target: ratio at most 2), with the memory the open window
//   keeps (heap in use) and the growth of the process while it opens (resident size);
// - sorting the 10,000 rows by "Published On" (target: at most 50 ms);
// - clicking an unread item until its preview is shown, against one load and save of the
//   file (target: ratio at most 1.5).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <malloc.h>
#include <memory>
#include <unistd.h>

#include "FeedDataFixture.h"
#include "core/platform/MsgBox.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedViewEngine.h"
#include "shell/ItemListView.h"
#include "shell/PreviewBrowser.h"
#include "shell/frmViewFeed.h"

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

// Opens a feed window and returns once its list holds every stored item and is shown.
frmViewFeed* OpenWindow() {
    auto* feed = new frmViewFeed;
    feed->SetFeedID(kFeed);
    feed->SetFeedURL(QStringLiteral("http://127.0.0.1:9/feed.xml"));
    feed->SetFeedCaption(QStringLiteral("Bench"));
    feed->SetFeedType(kFeedRss);
    feed->SetCheckForNewItems(false);
    feed->Load();
    feed->SubWindow()->resize(1100, 760);
    feed->SubWindow()->show();
    while (feed->Engine().tmrDelay().isActive() || feed->Engine().IsLoading() ||
           feed->lstItems()->RowCount() < kItems) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Laid out and painted once.
    QCoreApplication::processEvents();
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

}  // namespace

BENCHMARK_MAIN();
