#include <QString>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "core/platform/HttpRequest.h"
#include "feeds/AwayWork.h"
#include "feeds/FeedParser.h"
#include "feeds/ItemKey.h"
#include "feeds/SliceClock.h"
#include "feeds/clsMD5.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/TestSupport.h"

using feed_tests::Atom;
using feed_tests::RecordingReporter;
using feed_tests::Rss;
using feed_tests::RssItem;
using testing_support::Fixture;

namespace {

QString Md5(const QString& s) { return clsMD5().GetMD5(s); }

QList<FeedItemRecord> ParseOk(FeedParserKind kind, const QByteArray& document) {
    RecordingReporter reporter;
    QList<FeedItemRecord> items;
    const int n = FeedParser::ParseWith(kind, QString::fromUtf8(document), items, reporter);
    EXPECT_EQ(n, items.size());
    EXPECT_TRUE(reporter.parseFailures.isEmpty());
    return items;
}

void ExpectDate(const FeedItemRecord& item, const char* day, const char* month, const char* year, const char* time) {
    EXPECT_EQ(item.Day, day);
    EXPECT_EQ(item.Month, month);
    EXPECT_EQ(item.Year, year);
    EXPECT_EQ(item.Time, time);
}

}  // namespace

TEST(ParseRSS, PodcastWithEnclosures) {
    const QList<FeedItemRecord> items = ParseOk(FeedParserKind::Rss, Fixture("feeds/rss_podcast.xml"));
    ASSERT_EQ(items.size(), 2);
    const FeedItemRecord& a = items[0];
    // A prefixed child ("itunes:title") is not "title".
    EXPECT_EQ(a.Title, "Episode 42: The Lighthouse Keeper");
    EXPECT_EQ(a.Link, "https://podcast.example.org/episodes/42");
    EXPECT_EQ(a.Id, Md5(a.Link));
    EXPECT_EQ(a.Description, "We talk to the last lighthouse keeper on the coast.");
    ExpectDate(a, "15", "Dec", "2026", "11:47:06");
    // The enclosure's address is taken by name, whatever the attribute order.
    EXPECT_EQ(a.Media, "https://cdn.example.org/audio/ep42.mp3");
    EXPECT_EQ(items[1].Media, "https://cdn.example.org/audio/ep41.mp3");
    ExpectDate(items[1], "8", "Dec", "2026", "09:05:00");
}

TEST(ParseATOM, PicksTheAlternateLinkAndFallsBackToUpdated) {
    const QList<FeedItemRecord> items = ParseOk(FeedParserKind::Atom, Fixture("feeds/atom_links.xml"));
    ASSERT_EQ(items.size(), 3);
    // rel="alternate" wins over self and enclosure links placed before it.
    EXPECT_EQ(items[0].Link, "https://notes.example.org/entries/1");
    EXPECT_EQ(items[0].Id, Md5(items[0].Link));
    EXPECT_EQ(items[0].Title, "Alternate after self and enclosure");
    EXPECT_EQ(items[0].Description, "<p>Full text one.</p>");
    ExpectDate(items[0], "15", "Dec", "2026", "11:47:06");  // published, not updated
    EXPECT_EQ(items[0].Media, "");
    // A link without rel is the alternate; the href is read by name.
    EXPECT_EQ(items[1].Link, "https://notes.example.org/entries/2");
    ExpectDate(items[1], "14", "Dec", "2026", "10:00:00");  // from updated, offset dropped
    EXPECT_EQ(items[1].Description, "Only a summary.");
    // Without an alternate link: the last link that has an href.
    EXPECT_EQ(items[2].Link, "https://elsewhere.example.org/b");
    ExpectDate(items[2], "05", "Jan", "2026", "08:00:00.250");
    EXPECT_EQ(items[2].Description, "Third.");
}

TEST(ParseRSS, CdataAndEntities) {
    const QList<FeedItemRecord> items = ParseOk(FeedParserKind::Rss, Fixture("feeds/rss_cdata_entities.xml"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Title, QStringLiteral("Fish & Chips <3 \u2019n\u2019 more"));
    EXPECT_EQ(items[0].Link, "https://markup.example.org/a?x=1&y=2");
    EXPECT_EQ(items[0].Description, "<p>Hello <b>world</b> & friends</p>");
    ExpectDate(items[0], "14", "Dec", "2026", "23:59:59");
    EXPECT_EQ(items[1].Title, "Mixed cdata and text");
    EXPECT_EQ(items[1].Description, "Plain \"quoted\" text");
    // The line breaks around the link are no part of it, nor of its identifier.
    EXPECT_EQ(items[1].Link, "https://markup.example.org/b");
    EXPECT_EQ(items[1].Id, Md5("https://markup.example.org/b"));
    ExpectDate(items[1], "", "", "", "");
}

TEST(ParseRSS, NonUtf8FeedWithDeclaration) {
    const QString text = platform::DecodeText(Fixture("feeds/rss_windows1252.xml"), QByteArray());
    const QList<FeedItemRecord> items = ParseOk(FeedParserKind::Rss, text.toUtf8());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].Title, QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e for \u20ac5 \u2013 it\u2019s back"));
    EXPECT_EQ(items[0].Description, QStringLiteral("Na\u00efve \u00bbquotes\u00ab"));
}

TEST(FeedParser, FailuresReportKindAndParser) {
    struct Case {
        FeedParserKind parser;
        QByteArray text;
        ParseFailure failure;
    };
    const Case cases[] = {
        {FeedParserKind::Rss, "", ParseFailure::EmptyData},
        {FeedParserKind::Atom, "    ", ParseFailure::EmptyData},
        // Line breaks are not blank.
        {FeedParserKind::Rss, "\r\n", ParseFailure::NotXml},
        {FeedParserKind::Atom, "<feed><entry>", ParseFailure::NotXml},
        {FeedParserKind::Rss, "<html><body>Not Found</body></html>", ParseFailure::WrongType},
        {FeedParserKind::Atom, "<html><body>Not Found</body></html>", ParseFailure::WrongType},
        {FeedParserKind::Rss, Fixture("feeds/rss10_rdf.xml"), ParseFailure::WrongType},
        {FeedParserKind::Atom, Fixture("feeds/atom_prefixed.xml"), ParseFailure::WrongType},
        {FeedParserKind::Atom, Fixture("feeds/rss_podcast.xml"), ParseFailure::WrongType},
        {FeedParserKind::Rss, Fixture("feeds/atom_links.xml"), ParseFailure::WrongType},
    };
    for (const Case& c : cases) {
        RecordingReporter reporter;
        QList<FeedItemRecord> items(3);  // left from an earlier parse
        EXPECT_EQ(FeedParser::ParseWith(c.parser, QString::fromUtf8(c.text), items, reporter), -1)
            << c.text.left(40).constData();
        EXPECT_TRUE(items.isEmpty());
        ASSERT_EQ(reporter.parseFailures.size(), 1);
        EXPECT_EQ(reporter.parseFailures[0].first, c.parser);
        EXPECT_EQ(reporter.parseFailures[0].second, c.failure) << c.text.left(40).constData();
    }
}

TEST(MsgBoxFeedReporter, ShowsTheFourBoxes) {
    struct Case {
        FeedParserKind parser;
        ParseFailure failure;
        const char* prompt;
        const char* title;
    };
    const Case cases[] = {
        {FeedParserKind::Rss, ParseFailure::EmptyData, "Server returned empty data stream!",
         "Invalid Server Response!"},
        {FeedParserKind::Atom, ParseFailure::NotXml, "Server returned Feed data in invalid XML format!",
         "Invalid Data Format!"},
        {FeedParserKind::Rss, ParseFailure::WrongType,
         "Server returned invalid Feed XML! Either Feed Type is not RSS or Feed XML is not well-formed.",
         "Invalid Feed XML!"},
        {FeedParserKind::Atom, ParseFailure::WrongType,
         "Server returned invalid Feed XML! Either Feed Type is not ATOM or Feed XML is not well-formed.",
         "Invalid Feed XML!"},
    };
    testing_support::MsgBoxRecorder boxes;
    for (const Case& c : cases) MsgBoxFeedReporter::Instance().ReportParseFailure(c.parser, c.failure);
    ASSERT_EQ(boxes.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes.Boxes()[i].prompt, cases[i].prompt);
        EXPECT_EQ(boxes.Boxes()[i].title, cases[i].title);
        EXPECT_EQ(boxes.Boxes()[i].Icon(), platform::vbExclamation);
        EXPECT_EQ(boxes.Boxes()[i].Buttons(), platform::vbOKOnly);
    }
    boxes.Clear();
    MsgBoxFeedReporter::Instance().ReportFeedDataFailure(FeedDataFailure::SaveFailed);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Feed Data file not saved!");
    EXPECT_EQ(boxes.Last().style, platform::vbExclamation);
}

TEST(ParseRSS, EmptyChannelAndMisplacedItems) {
    EXPECT_TRUE(ParseOk(FeedParserKind::Rss, Rss("")).isEmpty());
    // Only direct children of the channel are items.
    EXPECT_TRUE(
        ParseOk(FeedParserKind::Rss, "<rss><channel><title>x</title></channel><item><title>a</title></item></rss>")
            .isEmpty());
    EXPECT_TRUE(ParseOk(FeedParserKind::Rss, Rss("<group><item><title>a</title></item></group>")).isEmpty());
    // The first rss/channel anywhere in the document.
    EXPECT_EQ(ParseOk(FeedParserKind::Rss, "<wrap><rss><channel><item/></channel></rss></wrap>").size(), 1);
}

TEST(ParseRSS, FieldRules) {
    const QList<FeedItemRecord> items = ParseOk(
        FeedParserKind::Rss,
        Rss("<item/>"                              // counted, all empty
            "<item><title>no link</title></item>"  // no Id without a link
            "<item><link>https://a.example.org/1</link><link>https://a.example.org/2</link></item>"  // last wins
            "<item><enclosure type=\"audio/mpeg\" length=\"1\"/></item>"                             // no url: no Media
            "<item><pubDate>whenever</pubDate><title>undated</title></item>"                         // kept, undated
            "<item><Title>case</Title><LINK>x</LINK></item>"));                                      // names are exact
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0].Title, "");
    EXPECT_EQ(items[1].Link, "");
    // Items without a link have identifiers of their own, made from their fields.
    EXPECT_EQ(items[0].Id, ItemKey::LinklessId("", "", "--T", "", ""));
    EXPECT_EQ(items[1].Id, ItemKey::LinklessId("", "no link", "--T", "", ""));
    EXPECT_NE(items[0].Id, items[1].Id);
    EXPECT_EQ(items[2].Link, "https://a.example.org/2");
    EXPECT_EQ(items[2].Id, Md5("https://a.example.org/2"));
    EXPECT_EQ(items[3].Media, "");
    EXPECT_EQ(items[4].Title, "undated");
    ExpectDate(items[4], "", "", "", "");
    EXPECT_EQ(items[5].Title, "");
    EXPECT_EQ(items[5].Link, "");
}

TEST(ParseATOM, EntryRules) {
    const QList<FeedItemRecord> items = ParseOk(
        FeedParserKind::Atom,
        Atom("<entry><title>none</title></entry>"
             "<entry><link href=\"https://a.example.org/1\"/><link rel=\"alternate\" href=\"https://a.example.org/2\"/>"
             "<published>2026-12-15T11:47:06Z</published><updated>bad</updated></entry>"
             "<entry><link rel=\"ALTERNATE\" href=\"https://a.example.org/3\"/><published>nonsense</published>"
             "<updated>2026-12-15T11:47:06Z</updated></entry>"
             "<entry><link rel=\"alternate\"/><link rel=\"self\" href=\"https://a.example.org/self\"/></entry>"));
    ASSERT_EQ(items.size(), 4);
    ExpectDate(items[0], "", "", "", "");
    EXPECT_EQ(items[0].Link, "");
    // The first alternate link (one without rel) wins.
    EXPECT_EQ(items[1].Link, "https://a.example.org/1");
    ExpectDate(items[1], "15", "Dec", "2026", "11:47:06");
    EXPECT_EQ(items[2].Link, "https://a.example.org/3");
    // A "published" that cannot be read leaves the entry undated.
    ExpectDate(items[2], "", "", "", "");
    // An alternate without an address does not count.
    EXPECT_EQ(items[3].Link, "https://a.example.org/self");
}

TEST(FeedParser, NoSixteenBitLimitAndHugeLinks) {
    QByteArray items;
    for (int i = 0; i < 40000; ++i) items += "<item><title>" + QByteArray::number(i) + "</title></item>";
    const QList<FeedItemRecord> parsed = ParseOk(FeedParserKind::Rss, Rss(items));
    ASSERT_EQ(parsed.size(), 40000);
    EXPECT_EQ(parsed.last().Title, "39999");

    // A link longer than the digest takes is kept without an identifier.
    const QByteArray longLink = "https://a.example.org/" + QByteArray(40000, 'x');
    const QList<FeedItemRecord> one = ParseOk(FeedParserKind::Rss, Rss("<item><link>" + longLink + "</link></item>"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].Link.size(), longLink.size());
    EXPECT_EQ(one[0].Id, "");
}

TEST(FeedParser, PausesBetweenItemsAndStopsWhenAPauseSaysSo) {
    SliceClock::SetSliceMs(0);  // a pause after every item
    // The second document's items hold markup: it is read twice.
    const QByteArray documents[] = {Rss(RssItem("a", "https://x/a", "") + RssItem("b", "https://x/b", "")),
                                    Atom("<entry><title>a <b>b</b> <i>c</i></title></entry><entry/>")};
    const FeedParserKind kinds[] = {FeedParserKind::Rss, FeedParserKind::Atom};
    for (int d = 0; d < 2; ++d) {
        const QString text = QString::fromUtf8(documents[d]);
        const ParseResult plain = FeedParser::Parse(kinds[d], text);
        int pauses = 0;
        const ParseResult paused = FeedParser::Parse(kinds[d], text, QString(), [&] { return ++pauses > 0; });
        EXPECT_TRUE(paused.Ok) << d;
        EXPECT_FALSE(paused.Stopped) << d;
        EXPECT_EQ(pauses, d == 0 ? 2 : 4) << d;
        ASSERT_EQ(paused.Items.size(), plain.Items.size()) << d;
        for (qsizetype i = 0; i < plain.Items.size(); ++i) {
            EXPECT_EQ(paused.Items[i].Title, plain.Items[i].Title) << d;
            EXPECT_EQ(paused.Items[i].Id, plain.Items[i].Id) << d;
        }

        // Stopped: no items, nothing reported.
        RecordingReporter reporter;
        QList<FeedItemRecord> items = plain.Items;
        EXPECT_EQ(FeedParser::ParseWith(kinds[d], text, items, reporter, QString(), [] { return false; }), 0) << d;
        EXPECT_TRUE(items.isEmpty()) << d;
        EXPECT_TRUE(reporter.parseFailures.isEmpty()) << d;
        EXPECT_TRUE(FeedParser::Parse(kinds[d], text, QString(), [] { return false; }).Stopped) << d;
    }
    SliceClock::SetSliceMs(-1);
}

// A large document is read into its tree away from the calling thread, which pauses
// meanwhile (besides its pause after each item here), with the same items as a reading
// without pauses; so is its second reading, which keeps the markup of its items.
TEST(FeedParser, ALargeDocumentIsReadWhileTheCallerPauses) {
    SliceClock::SetSliceMs(0);  // a pause after every item, and whenever a wait looks
    QByteArray items;
    const QByteArray text(5000, 'x');
    for (int i = 0; i < 2000; ++i) {
        items += RssItem(QByteArray::number(i) + " <b>bold</b>", "https://x/" + QByteArray::number(i), "")
                     .replace("about ", text);
    }
    const QString document = QString::fromUtf8(Rss(items));
    const ParseResult plain = FeedParser::Parse(FeedParserKind::Rss, document);
    std::mutex mutex;
    std::condition_variable pausedNow;
    int pauses = 0;  // under the mutex
    int elsewhere = 0;
    // Each reading done away is held until the caller has paused during it, so that a
    // machine that reads faster than a pause comes gives the same pauses.
    int awayWithAPause = 0;
    const AwayWork::BeforeWork previous = AwayWork::SetBeforeWork([&] {
        std::unique_lock lock(mutex);
        const int before = pauses;
        if (pausedNow.wait_for(lock, std::chrono::milliseconds(testing_support::kHangGuardMs),
                               [&] { return pauses > before; })) {
            ++awayWithAPause;
        }
    });
    const std::thread::id caller = std::this_thread::get_id();
    const ParseResult paused = FeedParser::Parse(FeedParserKind::Rss, document, QString(), [&] {
        const std::lock_guard lock(mutex);
        ++pauses;
        elsewhere += std::this_thread::get_id() != caller;
        pausedNow.notify_all();
        return true;
    });
    AwayWork::SetBeforeWork(previous);
    SliceClock::SetSliceMs(-1);
    // Read twice (its items hold markup): 2 x 2,000 pauses after items, and those of the two
    // readings into the tree, done away, at least one each.
    EXPECT_EQ(awayWithAPause, 2);
    EXPECT_GE(pauses, 2 * 2000 + 2);
    EXPECT_EQ(elsewhere, 0);
    ASSERT_TRUE(paused.Ok);
    ASSERT_EQ(paused.Items.size(), 2000);
    ASSERT_EQ(paused.Items.size(), plain.Items.size());
    for (qsizetype i = 0; i < plain.Items.size(); ++i) {
        ASSERT_EQ(paused.Items[i].Title, plain.Items[i].Title) << i;
        ASSERT_EQ(paused.Items[i].Description, plain.Items[i].Description) << i;
        ASSERT_EQ(paused.Items[i].Id, plain.Items[i].Id) << i;
    }
    EXPECT_EQ(paused.Items[7].Title, "7 bold");
}

TEST(FeedParser, LeadingByteOrderMarkAndBlankLines) {
    const QString withBom = QChar(0xFEFF) + QString::fromUtf8(Rss("<item><title>a</title></item>"));
    RecordingReporter reporter;
    QList<FeedItemRecord> items;
    EXPECT_EQ(FeedParser::ParseRSS(withBom, items, reporter), 1);
    // Blank lines before the declaration are not well-formed XML; before the root they are fine.
    EXPECT_EQ(FeedParser::ParseRSS("\r\n\r\n<rss><channel><item/></channel></rss>", items, reporter), 1);
}
