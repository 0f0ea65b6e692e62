// Filling the category tree from a Feeds Database of 50 categories and 500 feeds, and
// one whole-file change (load, append, atomic save) on the same database.
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include "core/mUtil.h"
#include "core/platform/AppPath.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"

namespace {

// Widgets need an application object; made once, on the offscreen platform.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_feedsdb";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    }
}

// A program folder holding a database of the given size; written directly so that the
// set-up does not depend on the code being measured.
class Database {
public:
    Database(int categories, int feedsPerCategory) {
        platform::SetProgramFolder(dir_.path());
        QString xml = QStringLiteral("<categories>");
        for (int c = 0; c < categories; ++c) {
            // Reverse names so that the sorted root has work to do.
            xml += QStringLiteral("<category name=\"Category %1\">").arg(categories - c, 3, 10, QLatin1Char('0'));
            for (int f = 0; f < feedsPerCategory; ++f) {
                xml +=
                    QStringLiteral(
                        "<feed name=\"Feed %1 of %2\" type=\"%3\" id=\"%4\">https://feeds.example.org/%2/%1.xml</feed>")
                        .arg(f)
                        .arg(c)
                        .arg(f % 3)
                        .arg(mUtil::CreateGUID());
            }
            xml += QStringLiteral("</category>");
        }
        xml += QStringLiteral("</categories>");
        platform::WriteFileAtomically(mFeedsDB::DatabasePath(), xml.toUtf8());
    }
    ~Database() { platform::SetProgramFolder(QString()); }

private:
    QTemporaryDir dir_;
};

void BM_LoadCategories_Tree_50x10(benchmark::State& state) {
    EnsureApplication();
    const Database db(50, 10);
    QTreeWidget tree;
    for (auto _ : state) {
        mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
    state.SetItemsProcessed(state.iterations() * 550);
}
BENCHMARK(BM_LoadCategories_Tree_50x10)->Unit(benchmark::kMillisecond);

void BM_EditFeed_Rename_50x10(benchmark::State& state) {
    EnsureApplication();
    const Database db(50, 10);
    FeedRecord feed;
    feed.Category = QStringLiteral("Category 025");
    feed.FeedCaption = QStringLiteral("Added");
    feed.FeedURL = QStringLiteral("https://feeds.example.org/added.xml");
    feed.FeedID = mUtil::CreateGUID();
    mFeedsDB::AddFeed(feed);
    int n = 0;
    for (auto _ : state) {
        feed.FeedCaption = QStringLiteral("Renamed %1").arg(++n);
        benchmark::DoNotOptimize(mFeedsDB::EditFeed(feed, false, QString()));
    }
}
BENCHMARK(BM_EditFeed_Rename_50x10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
