// GetMD5 throughput on 100-character links, one at a time and in a batch.
#include <benchmark/benchmark.h>

#include <QList>

#include "feeds/clsMD5.h"

static QString Link100() {
    QString link = QStringLiteral("https://www.example.org/podcasts/episodes/2026/12/15/");
    while (link.size() < 100) link += QLatin1Char('x');
    return link;
}

static void BM_GetMD5_Link100(benchmark::State& state) {
    const QString link = Link100();
    clsMD5 md5;
    for (auto _ : state) benchmark::DoNotOptimize(md5.GetMD5(link));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 100);
}
BENCHMARK(BM_GetMD5_Link100);

// A feed's worth of distinct links through one batch, as the parser digests them.
static void BM_GetMD5Batch_Link100(benchmark::State& state) {
    QList<QString> links;
    for (int i = 0; i < 1000; ++i) links.append(Link100().left(96) + QString::number(1000 + i));
    QList<QString> digests(links.size());
    for (auto _ : state) {
        clsMD5::Batch batch;
        for (qsizetype i = 0; i < links.size(); ++i) batch.Add(links[i], digests[i]);
        batch.Finish();
        benchmark::DoNotOptimize(digests.data());
    }
    state.SetItemsProcessed(state.iterations() * links.size());
    state.SetBytesProcessed(state.iterations() * links.size() * 100);
}
BENCHMARK(BM_GetMD5Batch_Link100);

BENCHMARK_MAIN();
