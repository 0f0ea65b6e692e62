// The scheduler's settings with long feed lists: loading reads every entry through the
// settings file (one read per key), saving replaces the whole section at once.
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/mSettings.h"
#include "core/platform/AppPath.h"
#include "core/platform/MsgBox.h"

namespace {

// Refills the shared list from empty, so a run never adds to the feeds of the one before. The
// types cycle 1, 2, 0, and the number is padded to four digits to complete the ID: feed 7 ends in
// 0305E82C0007, which keeps IDs distinct and of equal length up to 9999.
void FillList(int count) {
    mSettings::ScheduleList.Clear();
    for (int i = 1; i <= count; ++i) {
        FeedRecord feed;
        feed.FeedType = i % 3;
        feed.FeedID = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C%1").arg(i, 4, 10, QLatin1Char('0'));
        feed.FeedURL = QStringLiteral("https://feeds.example.org/podcasts/show-%1/rss.xml").arg(i);
        feed.FeedCaption = QStringLiteral("A podcast with a longer caption, number %1").arg(i);
        mSettings::ScheduleList.Add(feed);
    }
}

void BM_LoadSchedulerSettings(benchmark::State& state) {
    QTemporaryDir dir;
    platform::SetProgramFolder(dir.path());
    // Answers a message box at once, so the benchmark cannot stop to wait for a user.
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest&) { return platform::vbOK; });
    FillList(static_cast<int>(state.range(0)));
    // Writes the list before the timed loop, so that each load has the requested number of entries
    // to read.
    mSettings::SaveSchedulerSettings(false);
    for (auto _ : state) {
        mSettings::LoadSchedulerSettings(false, true);
        benchmark::DoNotOptimize(mSettings::ScheduleList.UBound());
    }
    // Counts feeds rather than calls, so the rates for 100 and 1000 entries can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    platform::SetProgramFolder(QString());
}
BENCHMARK(BM_LoadSchedulerSettings)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SaveSchedulerSettings(benchmark::State& state) {
    QTemporaryDir dir;
    platform::SetProgramFolder(dir.path());
    FillList(static_cast<int>(state.range(0)));
    for (auto _ : state) mSettings::SaveSchedulerSettings(false);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Cleared while the temporary folder still exists; dir deletes it on return.
    platform::SetProgramFolder(QString());
}
BENCHMARK(BM_SaveSchedulerSettings)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
