// Feeds as they are written in the wild: blank text between words, several enclosures,
// items known only by their guid or by nothing, dates in the forms feeds use, HTML
// entities in titles, links with blanks around them or relative to the feed, and
// documents nested deeper than any stack.
#include <QSet>
#include <gtest/gtest.h>

#include "feeds/FeedDataStore.h"
#include "feeds/FeedParser.h"
#include "feeds/FeedText.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/ItemKey.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/MemoryItemList.h"
#include "tests/support/TestSupport.h"

using feed_tests::IdOf;
using feed_tests::ReadFile;
using feed_tests::RecordingCaption;
using feed_tests::RecordingReporter;
using feed_tests::WriteFile;
using testing_support::Fixture;
using testing_support::TempProgramFolder;

namespace {

const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

QList<FeedItemRecord> Parse(FeedParserKind kind, const QByteArray& document, const QString& baseUrl = QString()) {
    const ParseResult result = FeedParser::Parse(kind, QString::fromUtf8(document), baseUrl);
    EXPECT_TRUE(result.Ok);
    return result.Items;
}

// A field that a case does not check is null.
struct WildCase {
    const char* fixture;
    FeedParserKind kind;
    const char* baseUrl;
    int item;
    const char* title;  // as the list shows it (FeedText::PlainTitle)
    const char* link;
    const char* media;
    const char* date;  // Day|Month|Year|Time
    const char* description;
};

constexpr FeedParserKind kRss = FeedParserKind::Rss;
constexpr FeedParserKind kAtom = FeedParserKind::Atom;

const WildCase kCases[] = {
    // Blank text between inline elements is a word's separator; layout around a text is not.
    {"atom_xhtml_blanks.xml", kAtom, "", 0, "Big red dog", "https://blanks.example.org/1", "", "16|Dec|2023|14:02:33",
     "Small blue cat"},
    {"atom_xhtml_blanks.xml", kAtom, "", 1, "Plain title with layout around it", nullptr, nullptr, nullptr,
     "<p>Only <b>escaped</b> markup</p>"},
    // The first enclosure (with an address) is the item's media.
    {"rss_enclosures.xml", kRss, "", 0, nullptr, nullptr, "https://cdn.example.org/1.mp3", nullptr, nullptr},
    {"rss_enclosures.xml", kRss, "", 1, nullptr, nullptr, "https://cdn.example.org/2.mp3", nullptr, nullptr},
    // A guid is the link unless it says it is no permalink or is no web address.
    {"rss_guid_links.xml", kRss, "", 0, "Permalink guid", "https://guid.example.org/2003/06/03.html#a1", nullptr,
     "03|Jun|2003|09:39:21", nullptr},
    {"rss_guid_links.xml", kRss, "", 1, nullptr, "https://guid.example.org/2003/06/04.html", nullptr, nullptr, nullptr},
    {"rss_guid_links.xml", kRss, "", 2, nullptr, "", nullptr, nullptr, "first"},
    {"rss_guid_links.xml", kRss, "", 3, nullptr, "", nullptr, nullptr, "second"},
    {"rss_guid_links.xml", kRss, "", 4, nullptr, "", nullptr, nullptr, nullptr},
    {"rss_guid_links.xml", kRss, "", 7, nullptr, "https://guid.example.org/link", nullptr, nullptr, nullptr},
    // Dates: dc:date without a readable pubDate, and the forms of the date reader.
    {"rss_dates.xml", kRss, "", 0, nullptr, nullptr, nullptr, "04|Jan|2004|16:29:06", nullptr},
    {"rss_dates.xml", kRss, "", 1, nullptr, nullptr, nullptr, "15|Dec|2026|11:47:06", nullptr},
    {"rss_dates.xml", kRss, "", 2, nullptr, nullptr, nullptr, "05|Jan|2004|00:00:00", nullptr},
    {"rss_dates.xml", kRss, "", 3, nullptr, nullptr, nullptr, "4|Jan|2004|16:29:06", nullptr},
    {"rss_dates.xml", kRss, "", 4, nullptr, nullptr, nullptr, "02|Jan|2006|15:04:05", nullptr},
    {"rss_dates.xml", kRss, "", 5, nullptr, nullptr, nullptr, "16|Dec|2023|14:02:33", nullptr},
    {"rss_dates.xml", kRss, "", 6, nullptr, nullptr, nullptr, "02|Jan|2006|15:04:05", nullptr},
    // Titles decode HTML entities (named and numeric); descriptions are HTML and stay.
    {"rss_entities.xml", kRss, "", 0, "caf\u00e9 & more", nullptr, nullptr, nullptr, "caf&eacute; <b>bold</b>"},
    {"rss_entities.xml", kRss, "", 1, "Caf\u00e9 & cr\u00e8me \u2013 \u2019s \u2026 AT&T", nullptr, nullptr, nullptr,
     nullptr},
    // Links and titles without the blanks around them; relative ones made absolute.
    {"rss_relative_links.xml", kRss, "https://feeds.example.org/site/feed.xml", 0, "Relative to the feed",
     "https://feeds.example.org/site/posts/1.html", "https://feeds.example.org/media/1.mp3", nullptr, nullptr},
    {"rss_relative_links.xml", kRss, "https://feeds.example.org/site/feed.xml", 1, nullptr,
     "https://elsewhere.example.org/2", nullptr, nullptr, nullptr},
    {"rss_relative_links.xml", kRss, "https://feeds.example.org/site/feed.xml", 2, nullptr,
     "https://cdn.example.org/2026/3.html", nullptr, nullptr, nullptr},
    {"rss_relative_links.xml", kRss, "https://feeds.example.org/site/feed.xml", 3, nullptr,
     "https://feeds.example.org/about", nullptr, nullptr, nullptr},
    // Without the feed's address a relative link stays as written (trimmed).
    {"rss_relative_links.xml", kRss, "", 0, nullptr, "posts/1.html", "../media/1.mp3", nullptr, nullptr},
    {"atom_xml_base.xml", kAtom, "https://feeds.example.org/atom.xml", 0, nullptr,
     "https://base.example.org/blog/entries/1", nullptr, nullptr, nullptr},
    {"atom_xml_base.xml", kAtom, "https://feeds.example.org/atom.xml", 1, nullptr,
     "https://base.example.org/blog/archive/2", nullptr, nullptr, nullptr},
    {"atom_xml_base.xml", kAtom, "https://feeds.example.org/atom.xml", 2, nullptr, "https://other.example.org/x/3",
     nullptr, nullptr, nullptr},
    {"atom_xml_base.xml", kAtom, "https://feeds.example.org/atom.xml", 3, nullptr, "", nullptr, nullptr, nullptr},
};

// Every item has an identifier: the digest of its link, or one of its own without a link.
void ExpectIdentifier(const FeedItemRecord& item, const char* where) {
    if (!item.Link.isEmpty()) {
        EXPECT_EQ(item.Id, IdOf(item.Link)) << where;
        return;
    }
    EXPECT_EQ(item.Id.size(), 32) << where;
    EXPECT_NE(item.Id, IdOf(QString())) << where;
}

}  // namespace

TEST(FeedsInTheWild, FixtureTable) {
    for (const WildCase& c : kCases) {
        const QString where = QStringLiteral("%1 item %2 base '%3'").arg(c.fixture).arg(c.item).arg(c.baseUrl);
        const QByteArray w = where.toUtf8();
        const QList<FeedItemRecord> items =
            Parse(c.kind, Fixture(QStringLiteral("feeds/wild/") + c.fixture), QString::fromUtf8(c.baseUrl));
        ASSERT_GT(items.size(), c.item) << w.constData();
        const FeedItemRecord& item = items[c.item];
        if (c.title) {
            EXPECT_EQ(FeedText::PlainTitle(item.Title), QString::fromUtf8(c.title)) << w.constData();
        }
        if (c.link) {
            EXPECT_EQ(item.Link, QString::fromUtf8(c.link)) << w.constData();
        }
        if (c.media) {
            EXPECT_EQ(item.Media, QString::fromUtf8(c.media)) << w.constData();
        }
        if (c.date) {
            EXPECT_EQ(QStringList({item.Day, item.Month, item.Year, item.Time}).join(QLatin1Char('|')),
                      QString::fromUtf8(c.date))
                << w.constData();
        }
        if (c.description) {
            EXPECT_EQ(item.Description, QString::fromUtf8(c.description)) << w.constData();
        }
        ExpectIdentifier(item, w.constData());
    }
}

TEST(FeedsInTheWild, ItemsWithoutLinksHaveIdentifiersOfTheirOwn) {
    const QList<FeedItemRecord> rss = Parse(kRss, Fixture("feeds/wild/rss_guid_links.xml"));
    ASSERT_EQ(rss.size(), 8);
    QSet<QString> ids;
    for (const FeedItemRecord& item : rss) ids.insert(item.Id);
    // Two items of one title (and two of another) are still told apart.
    EXPECT_EQ(ids.size(), 8);
    // A guid names an item without a link, whether or not it is an address.
    EXPECT_EQ(rss[2].Id, ItemKey::LinklessId("https://guid.example.org/not-an-address", "", "", "", ""));
    EXPECT_EQ(rss[4].Id, ItemKey::LinklessId("12345", "", "", "", ""));
    EXPECT_EQ(rss[5].Id, ItemKey::LinklessId("", "Nothing to go by", "--T", "", "one text"));
    // The same document gives the same identifiers again.
    const QList<FeedItemRecord> again = Parse(kRss, Fixture("feeds/wild/rss_guid_links.xml"));
    for (int i = 0; i < rss.size(); ++i) EXPECT_EQ(again[i].Id, rss[i].Id);
    const QList<FeedItemRecord> atom = Parse(kAtom, Fixture("feeds/wild/atom_xml_base.xml"));
    ASSERT_EQ(atom.size(), 4);
    EXPECT_EQ(atom[3].Id, ItemKey::LinklessId("tag:base.example.org,2026:4", "", "", "", ""));
}

// An item without a link is listed, previewed and deleted as itself, never as another
// item without a link.
TEST(FeedsInTheWild, LinklessItemsAreListedShownAndDeletedAsThemselves) {
    TempProgramFolder folder;
    MemoryItemList list;
    RecordingCaption caption;
    RecordingReporter reporter;
    FeedViewEngine engine(list, caption, reporter);
    engine.SetFeedID(kFeed);
    const QByteArray doc = feed_tests::Rss(
        "<item><title>Same title</title><description>first text</description></item>"
        "<item><title>Same title</title><description>second text</description></item>"
        "<item><title>Known by guid</title><guid isPermaLink=\"false\">g-1</guid><description>third</description></item>");
    ASSERT_EQ(engine.ParseRSS(QString::fromUtf8(doc)), 3);
    engine.AddNewItems();
    ASSERT_EQ(list.RowCount(), 3);
    QSet<QString> keys;
    for (int i = 0; i < list.RowCount(); ++i) keys.insert(list.Row(i).Tag);
    EXPECT_EQ(keys.size(), 3);

    // Each row shows its own item, from the new rows and from the rows of the file alike.
    for (bool fromFile : {false, true}) {
        if (fromFile) engine.LoadItemsFromFile();
        ASSERT_EQ(list.RowCount(), 3);
        QStringList shown;
        for (int i = 0; i < list.RowCount(); ++i) {
            ASSERT_TRUE(engine.ItemAction(list.Row(i).Tag, "getinfo", true)) << list.Row(i).Tag.toStdString();
            shown << engine.CurrentItem().Description;
        }
        shown.sort();
        EXPECT_EQ(shown, QStringList({"first text", "second text", "third"}));
    }

    // Deleting the row of the second item removes that item only.
    int second = -1;
    for (int i = 0; i < list.RowCount(); ++i) {
        ASSERT_TRUE(engine.ItemAction(list.Row(i).Tag, "getinfo", false));
        if (engine.CurrentItem().Description == "second text") second = i;
    }
    ASSERT_GE(second, 0);
    ASSERT_TRUE(engine.ItemAction(list.Row(second).Tag, "del", true));
    EXPECT_FALSE(engine.ItemAction(list.Row(second).Tag, "getinfo", false));
    const FeedDataContents left = engine.Store().Read();
    ASSERT_EQ(left.Items.size(), 2);
    for (const StoredItem& s : left.Items) EXPECT_NE(s.Description, "second text");
    EXPECT_TRUE(reporter.dataFailures.isEmpty());
}

// Undated items without links are new once: a second check of the same document, and a
// check after older versions stored them without an id, store nothing again.
TEST(FeedsInTheWild, LinklessItemsAreStoredOnce) {
    TempProgramFolder folder;
    MemoryItemList list;
    RecordingCaption caption;
    RecordingReporter reporter;
    FeedViewEngine engine(list, caption, reporter);
    engine.SetFeedID(kFeed);
    const QString doc = QString::fromUtf8(
        feed_tests::Rss("<item><title>Same title</title><description>first text</description></item>"
                        "<item><title>Same title</title><description>second text</description></item>"));
    for (int check = 0; check < 2; ++check) {
        ASSERT_EQ(engine.ParseRSS(doc), 2);
        engine.AddNewItems();
        EXPECT_EQ(engine.HasNewItems(), check == 0) << check;
    }
    EXPECT_EQ(engine.Store().Read().Items.size(), 2);

    // The same two items as an older version stored them.
    WriteFile(
        engine.Store().Path(),
        "<data><items>"
        "<item id=\"\" status=\"1\"><title>Same title</title><link/><date>--T</date><desc>first text</desc><media/></item>"
        "<item id=\"\" status=\"0\"><title>Same title</title><link/><date>--T</date><desc>second text</desc><media/></item>"
        "</items></data>");
    ASSERT_EQ(engine.ParseRSS(doc), 2);
    engine.AddNewItems();
    EXPECT_FALSE(engine.HasNewItems());
    EXPECT_EQ(engine.Store().Read().Items.size(), 2);
}

// Items stored without link and id, as older versions stored them, are found again by
// their fields; items with links are found by their links as before.
TEST(FeedsInTheWild, OldFileItemsWithoutLinksAreFoundAgain) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    const QByteArray file =
        "<data><items>"
        "<item id=\"\" status=\"0\"><title>No link</title><link/><date>--T</date><desc>one</desc><media/></item>"
        "<item id=\"\" status=\"0\"><title>No link</title><link/><date>--T</date><desc>two</desc><media/></item>"
        "<item id=\"" +
        IdOf("\nhttps://old.example.org/1\n").toLatin1() +
        "\" status=\"1\"><title>Old untrimmed link</title><link>\nhttps://old.example.org/1\n</link>"
        "<date>2026-Dec-15T11:47:06</date><desc>three</desc><media/></item>"
        "</items><latest>20261215114706</latest></data>";
    WriteFile(store.Path(), file);
    const FeedDataContents contents = store.Read();
    ASSERT_EQ(contents.Items.size(), 3);
    QStringList keys;
    for (const StoredItem& s : contents.Items) keys << ItemKey::RowKey(s.Link, s.Id);
    EXPECT_EQ(keys[2], "\nhttps://old.example.org/1\n");
    EXPECT_NE(keys[0], keys[1]);
    const char* descriptions[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        const ItemLookup found = store.GetItemInfo(keys[i]);
        ASSERT_TRUE(found.Found) << i;
        EXPECT_EQ(found.Info.Description, descriptions[i]);
        EXPECT_EQ(found.Info.Id, contents.Items[i].Id);
    }
    // Looking things up changes nothing in the file.
    EXPECT_EQ(ReadFile(store.Path()), file);
    ASSERT_TRUE(store.DeleteItem(keys[1]).Found);
    const FeedDataContents left = store.Read();
    ASSERT_EQ(left.Items.size(), 2);
    EXPECT_EQ(left.Items[0].Description, "one");
    EXPECT_EQ(left.Items[1].Description, "three");
    // A key that only looks like the key of an item without a link finds nothing else.
    EXPECT_FALSE(store.GetItemInfo("#" + QString(32, QLatin1Char('0'))).Found);
}

// A row shows a title as plain text, and carries the key the file knows the item by.
TEST(FeedsInTheWild, RowsShowPlainTitles) {
    FeedItemRecord item;
    item.Title = QStringLiteral("caf&eacute; &amp; more");
    item.Link = QStringLiteral("https://x.example.org/1");
    item.Id = IdOf(item.Link);
    EXPECT_EQ(FeedViewEngine::NewItemRow(item).Title, QStringLiteral("caf\u00e9 & more"));
    EXPECT_EQ(FeedViewEngine::NewItemRow(item).Tag, item.Link);
    StoredItem stored;
    stored.Title = QStringLiteral("  Fish &amp;amp; Chips\n");
    stored.Id = QStringLiteral("0123456789abcdef0123456789abcdef");
    stored.Date = QStringLiteral("--T");
    EXPECT_EQ(FeedViewEngine::StoredItemRow(stored).Title, "Fish &amp; Chips");
    EXPECT_EQ(FeedViewEngine::StoredItemRow(stored).Tag, "#0123456789abcdef0123456789abcdef");
}

TEST(FeedText, DecodesCharacterReferences) {
    const std::pair<const char*, const char*> cases[] = {
        {"caf&eacute;", "caf\u00e9"},
        {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"'\u00a0"},
        {"&Eacute;&eacute;&thetasym;&euro;&hellip;", "\u00c9\u00e9\u03d1\u20ac\u2026"},
        {"&#233;&#xE9;&#XE9;&#x1F600;", "\u00e9\u00e9\u00e9\U0001F600"},
        // 128 to 159 as Windows-1252 reads them; no character gives U+FFFD.
        {"&#150;&#146;&#x80;", "\u2013\u2019\u20ac"},
        {"&#0;&#xD800;&#1114112;&#99999999999999999999;", "\ufffd\ufffd\ufffd\ufffd"},
        // Not references: left as written.
        {"AT&T; R&D & more", "AT&T; R&D & more"},
        {"&eacute &unknown; &#; &#x; &#12a; &", "&eacute &unknown; &#; &#x; &#12a; &"},
        {"&EACUTE;&amp", "&EACUTE;&amp"},
        // One pass: a reference that decodes to another is not decoded again.
        {"&amp;eacute;", "&eacute;"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FeedText::DecodeHtmlEntities(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
    }
    EXPECT_EQ(FeedText::PlainTitle(" \r\n\tcaf&eacute;&#10; "), QStringLiteral("caf\u00e9"));
}

TEST(FeedText, StoredLinksBecomeAbsolute) {
    const char* const feed = "https://feeds.example.org/site/feed.xml";
    const std::pair<const char*, const char*> cases[] = {
        {"https://x.example.org/a", "https://x.example.org/a"},
        {"\n https://x.example.org/a \r\n", "https://x.example.org/a"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"posts/1.html", "https://feeds.example.org/site/posts/1.html"},
        {"/about", "https://feeds.example.org/about"},
        {"//cdn.example.org/x.mp3", "https://cdn.example.org/x.mp3"},
        {"?page=2", "https://feeds.example.org/site/feed.xml?page=2"},
        {"a b.html", "https://feeds.example.org/site/a%20b.html"},
        {"", ""},
    };
    for (const auto& [link, expected] : cases) {
        EXPECT_EQ(FeedText::AbsoluteLink(QString::fromUtf8(link), feed), QString::fromUtf8(expected)) << link;
    }
    // Without an absolute base a relative link stays as written.
    EXPECT_EQ(FeedText::AbsoluteLink(" posts/1.html ", ""), "posts/1.html");
    EXPECT_EQ(FeedText::AbsoluteLink("posts/1.html", "relative/feed.xml"), "posts/1.html");
}

TEST(FeedText, ReplacesAsQStringDoesForFewAndForManyOccurrences) {
    // Beyond 1,024 occurrences the text is built anew; the result is the same.
    const QString many = QString("a[[x]]b\n").repeated(3000);
    const std::tuple<QString, QString, QString> cases[] = {
        {"[[x]] and [[x]][[x]]", "[[x]]", "long value"},
        {many, "[[x]]", "long value"},
        {many, "[[x]]", ""},
        {many, "[[x]]", "[[x]][[x]]"},
        {"[[x[[x]]]]", "[[x]]", "y"},
        {"none here", "[[x]]", "y"},
        {many, "", "y"},
    };
    for (const auto& [text, before, after] : cases) {
        QString expected = text;
        if (!before.isEmpty()) expected.replace(before, after);
        QString replaced = text;
        FeedText::ReplaceAll(replaced, before, after);
        EXPECT_EQ(replaced, expected) << text.left(40).toStdString();
    }
    QString crlf = many;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(FeedText::CrLfLines(many), crlf);
    EXPECT_EQ(FeedText::CrLfLines("\na\r\n\n"), "\r\na\r\r\n\r\n");
    EXPECT_EQ(FeedText::CrLfLines("none"), "none");
}

// A title nested a million elements deep is read without running out of stack, in a
// feed and in a Feed Data file alike.
TEST(FeedsInTheWild, DeepNestingIsReadWithoutRecursion) {
    constexpr int kDepth = 1000000;
    QByteArray nested;
    nested.reserve(kDepth * 7 + 16);
    for (int i = 0; i < kDepth; ++i) nested += "<b>";
    nested += "deep";
    for (int i = 0; i < kDepth; ++i) nested += "</b>";

    const QList<FeedItemRecord> rss = Parse(
        kRss, feed_tests::Rss("<item><title>" + nested + "</title><link>https://deep.example.org/1</link></item>"));
    ASSERT_EQ(rss.size(), 1);
    EXPECT_EQ(rss[0].Title, "deep");
    EXPECT_EQ(rss[0].Link, "https://deep.example.org/1");
    const QList<FeedItemRecord> atom =
        Parse(kAtom, feed_tests::Atom("<entry><content type=\"xhtml\">" + nested + "</content></entry>"));
    ASSERT_EQ(atom.size(), 1);
    EXPECT_EQ(atom[0].Description, "deep");

    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    WriteFile(store.Path(), "<data><items><item id=\"" + IdOf("https://deep.example.org/1").toLatin1() +
                                "\" status=\"0\"><title>" + nested +
                                "</title><link>https://deep.example.org/1</link><date>--T</date><desc/><media/>"
                                "</item></items></data>");
    const FeedDataContents contents = store.Read();
    ASSERT_EQ(contents.Items.size(), 1);
    EXPECT_EQ(contents.Items[0].Title, "deep");
    EXPECT_TRUE(feed_tests::MarkRead(store, "https://deep.example.org/1"));
    EXPECT_TRUE(store.DeleteItem("https://deep.example.org/1").Found);
    EXPECT_TRUE(store.Read().Items.isEmpty());
}
