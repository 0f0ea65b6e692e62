// Feed Data file of 10,000 items: listing it (engine side, in-memory list; target under
// 150 ms), one SaveNewItem, one load and save, and storing 100 new items of one check
// (target: at most 3x one load and save).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "core/platform/AppPath.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/clsMD5.h"

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

FeedItemRecord MakeItem(int i, int day) {
    FeedItemRecord r;
    r.Title = QStringLiteral("Item %1: a title of ordinary length for a feed item").arg(i);
    r.Link = QStringLiteral("https://bench.example.org/items/2026/%1/a-title-of-ordinary-length").arg(i);
    r.Id = clsMD5().GetMD5(r.Link);
    r.Day = QString::number(day);
    r.Month = QStringLiteral("Dec");
    r.Year = QStringLiteral("2026");
    r.Time = QStringLiteral("11:47:06");
    r.Description = QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                   "tempor incididunt ut labore et dolore magna aliqua.</p>")
                        .repeated(3);
    return r;
}

// A program folder with a 10,000-item Feed Data file; the file's bytes are kept to
// restore it between runs.
struct Setup {
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
    Setup() {
        platform::SetProgramFolder(dir.path());
        QList<FeedItemRecord> items;
        for (int i = 0; i < 10000; ++i) items.append(MakeItem(i, 1 + i % 14));
        FeedDataStore store(kFeed);
        const QString key = QStringLiteral("20261214114706");
        store.SaveNewItems(items, &key);
        path = store.Path();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
    }
    void Restore() const {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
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

class NullCaption : public ICaptionSink {
    void SetCaption(const QString&) override {}
    void RefreshTabStrip() override {}
    void PumpMessages() override {}
};
class NullReporter : public IFeedReporter {
    void ReportParseFailure(FeedParserKind, ParseFailure) override {}
    void ReportFeedDataFailure(FeedDataFailure) override {}
};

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
