// Feed Data file of 10,000 items: listing it (engine side, in-memory list; target under
// 150 ms), one SaveNewItem, one load and save (also through the lock copies of the program
// share), and storing 100 new items of one check (target: at most 3x one load and save).
// The saves are synced to the disk of the temporary folder (TMPDIR): compare runs on one
// machine, one right after the other.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "FeedDataFixture.h"
#include "core/platform/LockedFile.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedViewEngine.h"
#include "tests/support/MemoryItemList.h"

namespace {

using bench_feeds::kFeed;
using bench_feeds::MakeItem;
using bench_feeds::NullCaption;
using bench_feeds::NullReporter;

QList<FeedItemRecord> TenThousandItems() {
    QList<FeedItemRecord> items;
    for (int i = 0; i < 10000; ++i) items.append(MakeItem(i, 1 + i % 14));
    return items;
}

// A program folder with a 10,000-item Feed Data file; the file's bytes are kept to
// restore it between runs.
struct Setup : bench_feeds::FeedDataFolder {
    Setup() : FeedDataFolder(TenThousandItems(), QStringLiteral("20261214114706")) {}
};

Setup& TheSetup() {
    // The engine's timers want an application object.
    static int argc = 1;
    static char name[] = "bench_feeddata";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Setup setup;
    return setup;
}

void BM_LoadItemsFromFile_10k(benchmark::State& state) {
    TheSetup().Restore();
    MemoryItemList list;
    NullCaption caption;
    NullReporter reporter;
    FeedViewEngine engine(list, caption, reporter);
    engine.SetFeedID(kFeed);
    list.SetSortKey(kColumnDateSort);
    list.SetSortOrder(Qt::DescendingOrder);
    for (auto _ : state) {
        engine.LoadItemsFromFile();
        if (list.RowCount() != 10000) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_LoadItemsFromFile_10k)->Unit(benchmark::kMillisecond);

void BM_LoadAndSave_10k(benchmark::State& state) {
    TheSetup().Restore();
    for (auto _ : state) {
        platform::XmlDocument doc;
        doc.LoadFile(TheSetup().path);
        doc.Save(TheSetup().path);
    }
}
BENCHMARK(BM_LoadAndSave_10k)->Unit(benchmark::kMillisecond);

// The same through the lock that copies of the program sharing the file take: the file
// read from the locked file, replaced only where it is still the file read.
void BM_LockedLoadAndReplace_10k(benchmark::State& state) {
    TheSetup().Restore();
    for (auto _ : state) {
        platform::LockedFile file(TheSetup().path);
        platform::XmlDocument doc;
        doc.LoadBytes(file.Bytes());
        if (file.Replace(doc.Bytes()) != platform::LockedFile::Result::Ok) state.SkipWithError("not replaced");
    }
}
BENCHMARK(BM_LockedLoadAndReplace_10k)->Unit(benchmark::kMillisecond);

void BM_Load_10k(benchmark::State& state) {
    TheSetup().Restore();
    for (auto _ : state) {
        platform::XmlDocument doc;
        if (!doc.LoadFile(TheSetup().path)) state.SkipWithError("not loaded");
    }
}
BENCHMARK(BM_Load_10k)->Unit(benchmark::kMillisecond);

void BM_SaveNewItem_10k(benchmark::State& state) {
    const FeedItemRecord item = MakeItem(20000, 15);
    FeedDataStore store(kFeed);
    for (auto _ : state) {
        state.PauseTiming();
        TheSetup().Restore();
        state.ResumeTiming();
        if (!store.SaveNewItem(item)) state.SkipWithError("not stored");
    }
}
BENCHMARK(BM_SaveNewItem_10k)->Unit(benchmark::kMillisecond);

void BM_Store100NewItems_10k(benchmark::State& state) {
    QList<FeedItemRecord> parsed;
    for (int i = 0; i < 100; ++i) parsed.prepend(MakeItem(10000 + i, 15 + i % 14));  // newest first
    FeedDataStore store(kFeed);
    for (auto _ : state) {
        state.PauseTiming();
        TheSetup().Restore();
        QString latest = QStringLiteral("20261214114706");
        state.ResumeTiming();
        const NewItemsOutcome outcome = store.AddNewItems(parsed, latest);
        if (outcome.NewItems.isEmpty() || !outcome.Stored) state.SkipWithError("nothing stored");
    }
}
BENCHMARK(BM_Store100NewItems_10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
