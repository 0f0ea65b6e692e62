// The scheduled check of 200 feeds of 20 items each, served by a server on 127.0.0.1,
// against the bare network work it cannot do without: 200 plain GETs of the same 200
// documents from the same server, one after the other, through one QNetworkAccessManager
// (the network library the program's requests are built on, with none of the program's
// code around it). The rest of the check (the log, the parse, one load and one save of
// each Feed Data file, the saves on the Feed Data writer's threads while the next feeds
// are fetched) is ours. Target: the check takes at most 1.5 times the GETs.
//
// Both runs of an iteration fetch the same documents. The first check of an iteration
// starts without Feed Data files, so each feed stores its 20 items (a first check); the
// second finds nothing new (a later check). The counters give each run's time, the ratio
// of each check to the GETs, and two more yardsticks: the 200 GETs through the program's
// own request object (platform::HttpRequest, awaited as the check awaits it), and the 200
// atomic saves the first check cannot do without (each Feed Data file written again as
// the check left it), with the first check's ratio to the GETs and saves together.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include "core/platform/AppPath.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Connection.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedFetch.h"
#include "feeds/mScheduler.h"
#include "tests/feeds/test_mScheduler_support.h"
#include "tests/support/HttpTestServer.h"

using testing_support::HttpResponse;
using testing_support::HttpTestServer;

namespace {

constexpr int kFeeds = 200;
constexpr int kItemsPerFeed = 20;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_schedule_check";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) static QCoreApplication app(argc, argv);
}

QString FeedId(int feed) { return QStringLiteral("5C4ED000-0000-4000-8000-%1").arg(feed, 12, 10, QLatin1Char('0')); }

// An RSS document of 20 items of ordinary size, newest first, a minute apart.
QByteArray FeedDocument(int feed) {
    const QByteArray f = QByteArray::number(feed);
    QByteArray rss = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>Feed " + f +
                     "</title><link>http://127.0.0.1/feeds/" + f + "/</link><description>Feed " + f +
                     " of the scheduled check</description>";
    for (int i = kItemsPerFeed - 1; i >= 0; --i) {
        const QByteArray n = QByteArray::number(i);
        rss += "<item><title>Item " + n + " of feed " + f + ": a title of ordinary length</title>" +
               "<link>http://127.0.0.1/feeds/" + f + "/items/" + n + "</link>" +
               QString::asprintf("<pubDate>Tue, 15 Dec 2026 10:%02d:06 GMT</pubDate>", i).toLatin1() +
               "<description>&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
               "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
               "exercitation ullamco laboris.&lt;/p&gt;</description></item>";
    }
    rss += "</channel></rss>";
    return rss;
}

// The server with the 200 documents, and a program folder whose schedule lists them.
struct Setup {
    HttpTestServer server;
    QTemporaryDir folder;
    QStringList urls;
    scheduler_tests::PopupRecorder popups;

    // serverMs: how long the server takes over each answer (0: at once).
    explicit Setup(int serverMs) {
        platform::SetProgramFolder(folder.path());
        scheduler_tests::ScheduleConfig config;
        for (int i = 0; i < kFeeds; ++i) {
            const QByteArray path = "/feeds/" + QByteArray::number(i) + ".xml";
            HttpResponse answer = HttpResponse::Ok(FeedDocument(i), "application/rss+xml");
            answer.delayMs = serverMs;
            server.Route(path, answer);
            urls << server.Url(QString::fromLatin1(path));
            config.feeds << scheduler_tests::Feed(FeedId(i), urls.last(), QStringLiteral("Feed %1").arg(i));
        }
        QFile cfg(folder.filePath(QString::fromLatin1(mSettings::kConfigFileName)));
        if (cfg.open(QIODevice::WriteOnly)) cfg.write(scheduler_tests::ScheduleSection(config));
    }
    ~Setup() { platform::SetProgramFolder(QString()); }

    // The state before a first check: no Feed Data file, no log.
    void Clear() const {
        QDir(FeedDataStore::DataFolder()).removeRecursively();
        QFile::remove(mScheduler::LogPath());
    }
};

// The check of every scheduled feed; false unless each feed gained the expected count.
bool Check(double& ms, int expectedNew) {
    QElapsedTimer t;
    t.start();
    mScheduler::ExecuteSchedule();
    ms += t.nsecsElapsed() / 1e6;
    const QList<UpdatedFeedRecord> updated = mScheduler::UpdatedFeeds();
    if (expectedNew == 0) return updated.isEmpty();
    if (updated.size() != kFeeds) return false;
    for (const UpdatedFeedRecord& feed : updated) {
        if (feed.NewCount != expectedNew) return false;
    }
    return true;
}

// 200 GETs through one QNetworkAccessManager, each awaited in a local event loop; false
// unless every document arrived whole.
bool PlainGets(const QStringList& urls, double& ms) {
    QElapsedTimer t;
    t.start();
    QNetworkAccessManager manager;
    bool whole = true;
    for (const QString& url : urls) {
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        whole = whole && reply->error() == QNetworkReply::NoError && reply->readAll().endsWith("</rss>");
        delete reply;
    }
    ms += t.nsecsElapsed() / 1e6;
    return whole;
}

// Each feed's Feed Data file saved again as it stands, one after the other; false unless
// every save succeeded.
bool Saves(double& ms) {
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < kFeeds; ++i) {
        QFile file(FeedDataStore::PathFor(FeedId(i)));
        if (!file.open(QIODevice::ReadOnly)) return false;
        files.append({file.fileName(), file.readAll()});
    }
    QElapsedTimer t;
    t.start();
    bool saved = true;
    for (const auto& [path, bytes] : files) saved = platform::WriteFileAtomically(path, bytes) && saved;
    ms += t.nsecsElapsed() / 1e6;
    return saved;
}

// The same GETs through the program's request object, as the check makes them.
bool RequestObjectGets(const QStringList& urls, double& ms) {
    QElapsedTimer t;
    t.start();
    bool whole = true;
    for (const QString& url : urls) {
        platform::HttpRequest request;
        QTimer timeout;
        timeout.setSingleShot(true);
        const FeedFetch::Attempt attempt = FeedFetch::Run(request, url, timeout, nullptr);
        timeout.stop();
        whole = whole && attempt.Result == FeedFetch::AttemptResult::Completed && !request.TransportFailed() &&
                request.ResponseText().endsWith(QLatin1String("</rss>"));
    }
    ms += t.nsecsElapsed() / 1e6;
    return whole;
}

// state.range(0): the server's time per answer, in ms.
void BM_ScheduledCheck_200Feeds(benchmark::State& state) {
    EnsureApplication();
    // The check runs as on a connected machine: the real connection test, unless this
    // machine has no interface up.
    platform::ConnectionProbe previousProbe;
    const bool stubbed = !platform::InternetConnected();
    if (stubbed) previousProbe = platform::SetConnectionProbe([] { return true; });
    {
        Setup setup(static_cast<int>(state.range(0)));
        double firstMs = 0, laterMs = 0, getsMs = 0, requestMs = 0, savesMs = 0;
        for (auto _ : state) {
            setup.Clear();
            const double before = firstMs;
            if (!Check(firstMs, kItemsPerFeed)) state.SkipWithError("the first check did not store every item");
            if (!PlainGets(setup.urls, getsMs)) state.SkipWithError("a plain GET failed");
            if (!Saves(savesMs)) state.SkipWithError("a save failed");
            if (!Check(laterMs, 0)) state.SkipWithError("the later check found new items");
            if (!RequestObjectGets(setup.urls, requestMs)) state.SkipWithError("a request object's GET failed");
            // The time of the benchmark is that of the first check.
            state.SetIterationTime((firstMs - before) / 1000.0);
        }
        const auto n = static_cast<double>(state.iterations());
        state.counters["first_check_ms"] = firstMs / n;
        state.counters["later_check_ms"] = laterMs / n;
        state.counters["plain_gets_ms"] = getsMs / n;
        state.counters["request_object_gets_ms"] = requestMs / n;
        state.counters["saves_ms"] = savesMs / n;
        state.counters["ratio"] = firstMs / getsMs;  // target: at most 1.5
        state.counters["later_ratio"] = laterMs / getsMs;
        state.counters["ratio_to_gets_and_saves"] = firstMs / (getsMs + savesMs);
    }
    if (stubbed) platform::SetConnectionProbe(previousProbe);
}
// The server of 127.0.0.1 in this process answers at once (about 0.6 ms a GET here), so
// the check's own work weighs most against it; a second run lets it take 5 ms over each
// answer, as a small server of one's own does (200 GETs in about a second).
BENCHMARK(BM_ScheduledCheck_200Feeds)
    ->Arg(0)
    ->Arg(5)
    ->ArgName("server_ms")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
