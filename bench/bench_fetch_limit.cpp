// Memory and time of fetching from a server that never ends its answer: reading stops
// at the answer size limit, so the process's peak resident memory stays far below what
// the server sends (the target is at most 200 MB), and the fetch ends long before its
// time-out. Measured for one request and for a whole scheduled check of such a feed.
// The counters report the peak resident set (VmHWM) of each run and the resident set
// before it.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

#include "core/platform/AppPath.h"
#include "core/platform/Connection.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedFetch.h"
#include "feeds/mScheduler.h"
#include "tests/support/HttpTestServer.h"

using testing_support::HttpResponse;
using testing_support::HttpTestServer;

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_fetch_limit";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) static QCoreApplication app(argc, argv);
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Starts a new peak from the present resident set.
void ResetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

HttpResponse EndlessFeed() {
    HttpResponse r = HttpResponse::Ok("<item><title>more</title><link>https://spam.example.org/</link></item>",
                                      "application/rss+xml");
    r.repeatBodyTo = HttpResponse::kEndless;
    return r;
}

struct Peak {
    double before = 0;
    double peak = 0;
    void Start() {
        ResetPeak();
        before = std::max(before, StatusMb("VmRSS"));
    }
    void Stop() { peak = std::max(peak, StatusMb("VmHWM")); }
    void Report(benchmark::State& state) const {
        state.counters["rss_before_MB"] = before;
        state.counters["peak_rss_MB"] = peak;
    }
};

void BM_FetchEndlessAnswer(benchmark::State& state) {
    EnsureApplication();
    HttpTestServer server;
    server.Route("/endless", EndlessFeed());
    Peak peak;
    for (auto _ : state) {
        state.PauseTiming();
        peak.Start();
        state.ResumeTiming();
        platform::HttpRequest request;
        QTimer timeout;
        timeout.setSingleShot(true);
        const FeedFetch::Attempt attempt = FeedFetch::Run(request, server.Url("/endless"), timeout, nullptr);
        timeout.stop();
        state.PauseTiming();
        peak.Stop();
        if (attempt.Result != FeedFetch::AttemptResult::Completed || !request.TransportFailed()) {
            state.SkipWithError("the endless answer did not end as a failed exchange");
        }
        state.ResumeTiming();
    }
    peak.Report(state);
}
BENCHMARK(BM_FetchEndlessAnswer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScheduledCheckOfEndlessFeed(benchmark::State& state) {
    EnsureApplication();
    HttpTestServer server;
    server.Route("/endless", EndlessFeed());
    QTemporaryDir folder;
    platform::SetProgramFolder(folder.path());
    const platform::ConnectionProbe previousProbe = platform::SetConnectionProbe([] { return true; });
    {
        QFile config(folder.filePath(QStringLiteral("AppCfg.cfg")));
        if (config.open(QIODevice::WriteOnly)) {
            const QByteArray sep(1, '\x05');
            config.write("[schdl]\r\nena=1\r\nfrq=0\r\nalr=0\r\nsnd=0\r\ns_1=0" + sep +
                         "11111111-2222-3333-4444-555555555555" + sep + server.Url("/endless").toUtf8() + sep +
                         "Endless\r\n");
        }
    }
    Peak peak;
    for (auto _ : state) {
        state.PauseTiming();
        peak.Start();
        state.ResumeTiming();
        mScheduler::ExecuteSchedule();
        state.PauseTiming();
        peak.Stop();
        state.ResumeTiming();
    }
    peak.Report(state);
    if (!QFile(folder.filePath(QStringLiteral("schedule.log"))).open(QIODevice::ReadOnly)) {
        state.SkipWithError("the check wrote no log");
    }
    platform::SetConnectionProbe(previousProbe);
    platform::SetProgramFolder(QString());
}
BENCHMARK(BM_ScheduledCheckOfEndlessFeed)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
