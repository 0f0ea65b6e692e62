// GetMD5 throughput on 100-character links.
#include <benchmark/benchmark.h>

#include "feeds/clsMD5.h"

static void BM_GetMD5_Link100(benchmark::State& state) {
    QString link = QStringLiteral("https://www.example.org/podcasts/episodes/2026/12/15/");
    while (link.size() < 100) link += QLatin1Char('x');
    clsMD5 md5;
    for (auto _ : state) benchmark::DoNotOptimize(md5.GetMD5(link));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 100);
}
BENCHMARK(BM_GetMD5_Link100);

BENCHMARK_MAIN();
