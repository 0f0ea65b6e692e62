// RSS parsing of a 5 MB feed with 10,000 items, against a bare pugixml parse of the same
// bytes. Target: ParseRSS within 2x the bare parse.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

#include "feeds/FeedParser.h"

namespace {

// The document is built once, on the first call, by the static's initialiser. Later calls return
// implicitly shared copies, so both benchmarks read identical bytes and calling this again for the
// size costs little.
QByteArray BigFeed() {
    static const QByteArray feed = [] {
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                         "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel>"
                         "<title>Big</title><link>https://big.example.org/</link><description>d</description>\n";
        const QByteArray words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                                 "incididunt ut labore et dolore magna aliqua &amp; more. ";
        for (int i = 0; i < 10000; ++i) {
            const QByteArray n = QByteArray::number(i);
            // clang-format off
            doc += "<item>\n  <title>Episode " + n + ": a title of ordinary length for a feed item</title>\n"
                   "  <link>https://big.example.org/episodes/2026/12/" + n + "/a-title-of-ordinary-length</link>\n"
                   "  <guid isPermaLink=\"false\">big-" + n + "</guid>\n"
                   "  <pubDate>Tue, " + QByteArray::number(1 + i % 28) + " Dec 2026 11:47:06 GMT</pubDate>\n"
                   "  <description><![CDATA[<p>" + words + "</p>]]></description>\n"
                   "  <enclosure type=\"audio/mpeg\" length=\"48213123\" url=\"https://cdn.example.org/" + n + ".mp3\"/>\n"
                   "</item>\n";
            // clang-format on
        }
        return doc + "</channel></rss>\n";
    }();
    return feed;
}

// Failures are dropped here, so a failed parse shows only through the item count BM_ParseRSS
// checks.
class NullReporter : public IFeedReporter {
    void ReportParseFailure(FeedParserKind, ParseFailure) override {}
    void ReportFeedDataFailure(FeedDataFailure) override {}
};

void BM_BarePugixmlParse(benchmark::State& state) {
    const QByteArray bytes = BigFeed();
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a private copy and leaves bytes unchanged, so every run gets the same
        // input; that copy and the freeing of doc are timed too.
        benchmark::DoNotOptimize(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond);

void BM_ParseRSS(benchmark::State& state) {
    // Decoded before the loop, so this conversion from UTF-8 is not timed.
    const QString text = QString::fromUtf8(BigFeed());  // FeedData holds text
    NullReporter reporter;
    QList<FeedItemRecord> items;
    for (auto _ : state) {
        const int n = FeedParser::ParseRSS(text, items, reporter);
        if (n != 10000) state.SkipWithError("wrong item count");
    }
    // Counts the UTF-8 bytes, not the QString's UTF-16 units, so the throughput compares directly
    // with the bare parse.
    state.SetBytesProcessed(state.iterations() * BigFeed().size());
    state.counters["items"] = static_cast<double>(items.size());
    state.counters["MB"] = static_cast<double>(BigFeed().size()) / 1e6;
}
BENCHMARK(BM_ParseRSS)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
