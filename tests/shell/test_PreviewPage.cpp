// The preview's page: read once as a browser reads it, only what the preview can show
// kept, every size clamped, and what the browser is given within the time the window may
// spend on it. Pages written to keep a browser busy are held to it by what the browser
// itself built from them (its document), not by the preview's own reading; realistic items
// stay pages with every link and picture.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QThread>
#include <atomic>
#include <cmath>

#include "feeds/FeedText.h"
#include "shell/PreviewBrowser.h"
#include "shell/PreviewMarkup.h"
#include "shell/PreviewPage.h"
#include "shell/PreviewPlainText.h"
#include "shell/PreviewReading.h"
#include "shell/PreviewTrial.h"
#include "shell/frmViewFeed.h"
#include "tests/shell/PreviewTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/PreviewPages.h"
#include "tests/support/TestSupport.h"

using preview_tests::DocumentLoad;
using preview_tests::HeldReadings;
using preview_tests::kOverBudgetMs;
using preview_tests::LoadOf;
using preview_tests::MeasuredClock;
using preview_tests::TrialClock;
using testing_support::WaitUntil;

namespace {

QString Template() {
    QFile file(QStringLiteral(TOLVANE_FILES_DIR "/view.tpl"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

QString Merged(const QString& description) {
    FeedItemRecord item;
    item.Title = QStringLiteral("An item");
    item.Link = QStringLiteral("https://example.org/item");
    item.Day = QStringLiteral("5");
    item.Month = QStringLiteral("Dec");
    item.Year = QStringLiteral("2026");
    item.Time = QStringLiteral("08:00:00");
    item.Description = description;
    return frmViewFeed::MergeTemplate(Template(), item);
}

// A preview the size of a feed window's, showing one merged page at a time.
class ItemPreview : public ::testing::Test {
protected:
    void SetUp() override {
        // A page is shown as read, however loaded the machine is.
        PreviewBrowser::SetPrepareDeadlineMs(120000);
        preview_.resize(900, 500);
        preview_.show();
        preview_.SetTemplate(Template());
    }
    void TearDown() override { PreviewBrowser::SetPrepareDeadlineMs(0); }
    void Show(const QString& description) {
        preview_.ShowDocument(Merged(description));
        // The page is shown at the latest at its deadline; the bound only guards a hang.
        ASSERT_TRUE(WaitUntil([&] { return !preview_.PagePending(); }, 20000));
    }
    PreviewBrowser preview_;
};

// Every page written to keep the browser busy, one test each (each has its own time-out).
class HostilePage : public ItemPreview, public ::testing::WithParamInterface<int> {};

TEST_P(HostilePage, IsLaidOutWithinTheBudget) {
    const double yardstickUs = preview_tests::YardstickUs(Template(), preview_.font());
    const preview_pages::Page page = preview_pages::HostilePages()[GetParam()];
    SCOPED_TRACE(page.name);
    Show(page.description);
    ASSERT_FALSE(preview_.SourceHtml().isEmpty());
    QTextDocument* document = preview_.document();
    const DocumentLoad load = LoadOf(document);
    // What the browser built costs at most about what the yardstick does (its own reading
    // could differ from the page's; the browser's is what counts).
    EXPECT_LE(load.us, 1.5 * yardstickUs);
    EXPECT_LE(load.deepestTable, PreviewPage::kMaxTableNesting + 1);
    EXPECT_LE(load.mostMarks, PreviewPage::kMaxMarks);
    EXPECT_LE(load.longestWord, 2 * PreviewPage::kWordRun);
    EXPECT_LE(load.largestImage, PreviewPage::kMaxImageSide);
    EXPECT_LE(load.images, PreviewPage::kMaxImages);
    // Far from the height beyond which the browser's layout stops answering (2^23 px).
    EXPECT_LT(document->size().height(), 1 << 20);
    // A width change lays the same page out again, and stays as small.
    preview_.resize(650, 500);
    EXPECT_LT(document->size().height(), 1 << 20);
    // The template around the item is still there.
    EXPECT_TRUE(preview_.toPlainText().contains(QStringLiteral("An item")));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HostilePage, ::testing::Range(0, static_cast<int>(preview_pages::HostilePages().size())),
    [](const ::testing::TestParamInfo<int>& info) {
        QString name = QString::fromUtf8(preview_pages::HostilePages()[info.param].name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        return QStringLiteral("P%1_%2").arg(info.param, 2, 10, QLatin1Char('0')).arg(name.left(48)).toStdString();
    });

// The page shown is the item's whole page, with every link and picture of its description.
void ExpectWholePage(const PreviewBrowser& preview, const QString& description) {
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    static const QRegularExpression img(QStringLiteral("<img "));
    EXPECT_FALSE(preview.ShowsAsText());
    EXPECT_FALSE(preview.ShowsFirstPartOnly());
    const DocumentLoad load = LoadOf(preview.document());
    QStringList links;
    for (auto m = href.globalMatch(description); m.hasNext();) {
        const QString link = FeedText::DecodeHtmlEntities(m.next().captured(1));
        if (!links.contains(link)) links << link;
    }
    links << QStringLiteral("https://example.org/item");  // the template's own
    QStringList shown = load.links;
    shown.sort();
    links.sort();
    EXPECT_EQ(shown, links);
    EXPECT_EQ(load.images, description.count(img));
}

TEST_F(ItemPreview, RealisticItemsStayPagesWithEveryLinkAndPicture) {
    for (const preview_pages::Page& page : preview_pages::RealisticPages()) {
        SCOPED_TRACE(page.name);
        Show(page.description);
        ExpectWholePage(preview_, page.description);
    }
}

TEST_F(ItemPreview, TablesPastTheLevelsThatLayOutInTimeAreShownAsBlocksKeepingTheirContents) {
    // Decided by the measure of what the browser builds, not by the machine's load.
    const MeasuredClock clock(preview_tests::YardstickUs(Template(), preview_.font()));
    const QString inner = QStringLiteral("<b>bold</b> <a href=\"https://example.org/deep\">deep link</a> "
                                         "<img src=\"http://127.0.0.1:9/p.png\" width=\"20\" height=\"20\">");
    const struct {
        const char* name;
        QString description;
        int levels;       // of tables kept, the template's included
        bool linearised;  // some tables shown as blocks
    } cases[] = {
        {"a table in the item", preview_pages::InTables(inner, 1), 2, false},
        // The yardstick of the budget stays a table.
        {"a flat table of 1,400 cells", preview_pages::FlatTable() + inner, 2, false},
        {"four levels of one-cell tables", preview_pages::InTables(inner, 4), 5, false},
        {"1,400 cells at depth 4", preview_pages::InTables(preview_pages::CellTable(1400) + inner, 3), 3, true},
        {"40 levels of one-cell tables", preview_pages::InTables(inner, 40), 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.description);
        EXPECT_FALSE(preview_.ShowsAsText());
        EXPECT_FALSE(preview_.ShowsFirstPartOnly());
        EXPECT_EQ(preview_.TableLevels(), c.levels);
        EXPECT_EQ(preview_.LinearisedTables() > 0, c.linearised);
        const DocumentLoad load = LoadOf(preview_.document());
        EXPECT_EQ(load.deepestTable, c.levels);
        EXPECT_TRUE(load.links.contains(QStringLiteral("https://example.org/deep")));
        EXPECT_EQ(load.images, 1);
        EXPECT_TRUE(preview_.toPlainText().contains(QStringLiteral("bold deep link")));
    }
}

TEST_F(ItemPreview, APageBeyondTheBudgetWithoutTablesOfItsOwnIsShownInPartSayingSo) {
    // Its layout takes long in proportion to its text, at every level of tables.
    const TrialClock clock(
        [](const QTextDocument& laidOut, double) { return laidOut.characterCount() > 20000 ? kOverBudgetMs : 0.0; });
    QString elements;
    for (int i = 0; i < 7000; ++i) elements += QStringLiteral("<b>e%1</b><i>f</i> ").arg(i);
    Show(elements + QStringLiteral("The very last words."));
    EXPECT_FALSE(preview_.ShowsAsText());
    EXPECT_TRUE(preview_.ShowsFirstPartOnly());
    const QString shown = preview_.toPlainText();
    EXPECT_TRUE(shown.startsWith(PreviewPage::PartNote()));
    EXPECT_TRUE(shown.contains(QStringLiteral("e0")));
    EXPECT_FALSE(shown.contains(QStringLiteral("The very last words.")));
    EXPECT_LE(preview_.document()->characterCount(), 20000);
    // The template's tables around it stay.
    EXPECT_EQ(preview_.TableLevels(), 1);
    EXPECT_EQ(LoadOf(preview_.document()).deepestTable, 1);
    // An export holds the whole item.
    EXPECT_TRUE(preview_.BodyText().contains(QStringLiteral("The very last words.")));
    EXPECT_FALSE(preview_.BodyText().contains(PreviewPage::PartNote()));
}

// What a page's layout takes in the reader's trial decides what the window gets: the page as
// it is, fewer levels of its tables, its first part, or its text.
TEST_F(ItemPreview, TheTrialOfItsLayoutDecidesWhatReachesTheWindow) {
    const QString description = preview_pages::InTables(
        QStringLiteral("<p>Words of the item, <a href=\"https://example.org/in\">a link</a>.</p>").repeated(200), 2);
    const int width = preview_.viewport()->width() - preview_.verticalScrollBar()->sizeHint().width();
    const auto depth = [](const QTextDocument& laidOut) {
        return LoadOf(const_cast<QTextDocument*>(&laidOut)).deepestTable;
    };
    const struct {
        const char* name;
        PreviewPage::TrialClock clock;
        bool asText;
        bool firstPartOnly;
        int levels;    // of tables kept, the template's included
        QString note;  // the line above the page, if any
    } cases[] = {
        {"in the budget: as it is", [](const QTextDocument&, double) { return 0.0; }, false, false, 3, QString()},
        {"three levels of tables over it: one level fewer",
         [depth](const QTextDocument& d, double) { return depth(d) >= 3 ? kOverBudgetMs : 0.0; }, false, false, 2,
         QString()},
        {"over it at the narrowest width only: one level fewer",
         [depth, width](const QTextDocument& d, double) {
             return depth(d) >= 3 && d.textWidth() < width ? kOverBudgetMs : 0.0;
         },
         false, false, 2, QString()},
        {"over it whole at every level: its first part",
         [](const QTextDocument& d, double) { return d.characterCount() > 1500 ? kOverBudgetMs : 0.0; }, false, true, 1,
         PreviewPage::PartNote()},
        {"over it always: its text, as much as lays out at once, saying so",
         [](const QTextDocument&, double) { return kOverBudgetMs; }, true, true, 0, PreviewPage::CutShortNote()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrialClock clock(c.clock);
        Show(description);
        EXPECT_EQ(preview_.ShowsAsText(), c.asText);
        EXPECT_EQ(preview_.ShowsFirstPartOnly(), c.firstPartOnly);
        EXPECT_EQ(preview_.TableLevels(), c.levels);
        const QString shown = preview_.toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("Words of the item")));
        if (c.note.isEmpty()) {
            EXPECT_FALSE(shown.startsWith(PreviewPage::PartNote()));
            EXPECT_FALSE(shown.startsWith(PreviewPage::CutShortNote()));
            EXPECT_FALSE(shown.startsWith(PreviewPage::PlainTextNote()));
        } else {
            EXPECT_TRUE(shown.startsWith(c.note));
        }
        if (!c.asText) {
            EXPECT_EQ(LoadOf(preview_.document()).deepestTable, c.levels);
        }
    }
}

TEST(PreviewReading, AReadingNoLongerWantedStopsAtItsNextStep) {
    // The first layout tells that the reading is no longer wanted; no other is made.
    std::atomic<int> trials{0};
    std::atomic<bool> wanted{true};
    const TrialClock clock([&](const QTextDocument&, double) {
        ++trials;
        wanted = false;
        return kOverBudgetMs;
    });
    PreviewPage::Reading reading;
    reading.source = Merged(preview_pages::InTables(preview_pages::Words(20000), 3));
    reading.styleSheet = PreviewPage::StyleSheetOf(Template());
    const std::function<bool()> stillWanted = [&] { return wanted.load(); };
    EXPECT_FALSE(PreviewPage::Read(reading, stillWanted, QThread::currentThread()).has_value());
    EXPECT_EQ(trials, 1);
}

TEST_F(ItemPreview, APageNotReadByItsDeadlineHasItsTextShownUntilItBecomesThePage) {
    const HeldReadings held(QStringLiteral("Words of the item."));
    PreviewBrowser::SetPrepareDeadlineMs(1);
    int completes = 0;
    QObject::connect(&preview_, &PreviewBrowser::documentComplete, &preview_, [&] { ++completes; });
    preview_.ShowDocument(Merged(QStringLiteral("<table><tr><td>Words of the item.</td></tr></table>")));
    ASSERT_TRUE(WaitUntil([&] { return held.Held() == 1 && preview_.ShowsStandIn(); }));
    EXPECT_TRUE(preview_.PagePending());
    EXPECT_TRUE(preview_.ShowsAsText());
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(preview_.toPlainText().contains(QStringLiteral("Words of the item.")));
    EXPECT_TRUE(preview_.BodyText().contains(QStringLiteral("Words of the item.")));
    // Read at last, it is shown as the page, being still the one shown.
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return !preview_.PagePending(); }));
    EXPECT_FALSE(preview_.ShowsStandIn());
    EXPECT_FALSE(preview_.ShowsAsText());
    EXPECT_EQ(completes, 2);
    EXPECT_EQ(LoadOf(preview_.document()).deepestTable, 2);
    EXPECT_TRUE(preview_.toPlainText().contains(QStringLiteral("Words of the item.")));
}

TEST_F(ItemPreview, APageClickedAfterTwoThatAreStillBeingReadGetsAReaderAtOnce) {
    const HeldReadings held(QStringLiteral("Held back"));
    preview_.ShowDocument(Merged(QStringLiteral("<p>Held back, the first</p>")));
    ASSERT_TRUE(WaitUntil([&] { return held.Held() == 1; }));
    preview_.ShowDocument(Merged(QStringLiteral("<p>Held back, the second</p>")));
    ASSERT_TRUE(WaitUntil([&] { return held.Held() == 2; }));
    // Both their readings go on, no longer wanted; the page shown now is read at once,
    // within the fixture's long deadline.
    Show(preview_pages::Newsletter(3));
    EXPECT_FALSE(preview_.ShowsAsText());
    EXPECT_TRUE(LoadOf(preview_.document()).links.contains(QStringLiteral("https://news.example.org/stop")));
}

// Markup that keeps the parser long is not given to it: the page is shown as plain text, and
// the page clicked next is read at once, with all its links and pictures.
TEST_F(ItemPreview, RealisticItemsRightAfterTwoPagesThatKeepTheParserLongStayPages) {
    PreviewBrowser::SetPrepareDeadlineMs(0);
    const QList<preview_pages::Page> parserPages = preview_pages::ParserPages();
    for (const preview_pages::Page& page : parserPages) {
        SCOPED_TRACE(page.name);
        Show(page.description);
        EXPECT_TRUE(preview_.ShowsAsText());
        EXPECT_TRUE(preview_.toPlainText().startsWith(PreviewPage::PlainTextNote()));
    }
    for (const preview_pages::Page& page : preview_pages::RealisticPages()) {
        SCOPED_TRACE(page.name);
        // Clicked in a row: each page is no longer wanted when the next comes.
        for (const preview_pages::Page& parser : parserPages) preview_.ShowDocument(Merged(parser.description));
        Show(page.description);
        ExpectWholePage(preview_, page.description);
    }
}

TEST_F(ItemPreview, ADescriptionOf150000CharactersOn50000LinesIsShownAsAPage) {
    const QString description = QStringLiteral("ab\n").repeated(50000);
    ASSERT_EQ(description.size(), 150000);
    Show(description);
    EXPECT_FALSE(PreviewBrowser::ShowsAsPlainText(preview_.SourceHtml()));
    EXPECT_FALSE(preview_.ShowsAsText());
    EXPECT_TRUE(preview_.toPlainText().contains(QStringLiteral("ab ab ab")));
}

TEST_F(ItemPreview, ABreakChanceAddedToALongWordIsNoPartOfItsText) {
    const QString word(1000, QLatin1Char('w'));
    Show(QStringLiteral("<p>") + word + QStringLiteral("</p>"));
    EXPECT_TRUE(preview_.toPlainText().contains(QChar(0x200B)));
    EXPECT_TRUE(preview_.BodyText().contains(word));
}

TEST_F(ItemPreview, PicturesWhosePlaceThePageReservesDoNotLayItOutAgain) {
    testing_support::HttpTestServer server;
    const QByteArray png = testing_support::Png(30, 20, Qt::blue);
    QString sized, unsized;
    for (int i = 0; i < 12; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i) + ".png";
        server.Route(path, testing_support::HttpResponse::Ok(png, "image/png"));
        sized += QStringLiteral("<img src=\"%1\" width=\"30\" height=\"20\">").arg(server.Url(path));
        unsized += QStringLiteral("<img src=\"%1\">").arg(server.Url(path));
    }
    const struct {
        const char* name;
        QString description;
        bool laidOutAgain;
    } cases[] = {{"sized", sized, false}, {"unsized", unsized, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.description);
        // Every picture fetched, decoded and placed; the bound only guards a hang.
        ASSERT_TRUE(WaitUntil([&] { return preview_.PendingImages() == 0; }, 20000));
        const QVariant placed =
            preview_.document()->resource(QTextDocument::ImageResource, QUrl(server.Url("/p11.png")));
        EXPECT_EQ(placed.value<QImage>().size(), QSize(30, 20));
        EXPECT_EQ(preview_.ImageLayouts() > 0, c.laidOutAgain);
        // However many arrive, they are placed in few layouts.
        EXPECT_LT(preview_.ImageLayouts(), 12);
    }
}

// ---- What is kept of a page -------------------------------------------------------------

// The page as read and written out whole, every level of its tables kept.
PreviewPage::Page Prepared(const QString& page, const QString& styleSheet = QString()) {
    const PreviewPage::Tree tree(page);
    return tree.Write(tree.DeepestTable(), styleSheet);
}

QString Kept(const QString& body) {
    const QString html = Prepared(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>")).html;
    const qsizetype start = html.indexOf(QStringLiteral("<body>")) + 6;
    return html.mid(start, html.lastIndexOf(QStringLiteral("</body>")) - start);
}

TEST(PreviewPage, KeepsWhatThePreviewShowsAndWritesItOutPlainly) {
    const struct {
        const char* page;
        const char* kept;
    } cases[] = {
        // Read as a browser reads it: these are text, or no element the preview knows.
        {"< table>< tr>< td>x", "&lt; table&gt;&lt; tr&gt;&lt; td&gt;x"},
        {"<t&#97;ble><tr><td>x</td></tr></t&#97;ble>", "x"},
        {"<table title=\"/>\"><tr><td>x</td></tr></table>", "<table><tbody><tr><td>x</td></tr></tbody></table>"},
        {"a<!-- <b>not</b> -->b", "ab"},
        {"<p>one<p>two", "<p>one</p><p>two</p>"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
        // Nothing runs, nothing is embedded, no style sheet of the page's own.
        {"<script>alert(1)</script><style>p{}</style><iframe src=\"x\">f</iframe>ok", "ok"},
        {"<p onclick=\"x()\" onmouseover=\"y()\" id=\"i\" lang=\"en\">t</p>", "<p>t</p>"},
        {"<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\" target=\"_blank\">l</a>",
         "<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">l</a>"},
        {"<svg><text>vector</text></svg><math><mi>x</mi></math>after", "after"},
        {"<form><input value=\"v\"><textarea>t</textarea><button>Go</button></form>", "<span>Go</span>"},
        {"<article><header>h</header><section>s</section></article>", "<div><div>h</div><div>s</div></div>"},
        {"<li>loose</li><td>cell</td>", "<div>loose</div>cell"},
        // A control character is no text (the parser replaces it), an object character would
        // stand for an object of the browser's own.
        {"a\x01"
         "b\xEF\xBF\xBC"
         "c",
         "a\xEF\xBF\xBD"
         "b c"},
        // Sizes clamped, values checked.
        {"<img src=\"http://e/p.png\" width=\"10\" height=\"9000000\">",
         "<img src=\"http://e/p.png\" width=\"1\" height=\"2000\">"},
        {"<img src=\"http://e/p.png\" width=\"3000\">", "<img src=\"http://e/p.png\" width=\"2000\">"},
        {"<img src=\"http://e/p.png\" style=\"width: 50px; height: 9000px\">",
         "<img src=\"http://e/p.png\" width=\"50\" height=\"2000\">"},
        {"<img width=\"5\">alt-less", "alt-less"},
        {"<table width=\"90000\" border=\"99\" cellpadding=\"500\" bgcolor=\"red\" onload=\"x\"><tr>"
         "<td colspan=\"900\" rowspan=\"50\" width=\"150%\" bgcolor=\"javascript:x\">c</td></tr></table>",
         "<table width=\"2000\" border=\"8\" cellpadding=\"20\" bgcolor=\"red\"><tbody><tr>"
         "<td colspan=\"50\" rowspan=\"1\" width=\"100%\">c</td></tr></tbody></table>"},
        {"<p style=\"line-height:100000%; font-size: 1000px; margin: 100000px 2em; color: red; position: fixed; "
         "background: url(http://x/y.png)\">t</p>",
         "<p style=\"line-height: 200%; font-size: 48px; margin: 48px 32px; color: red\">t</p>"},
        {"<span style=\"font-size: 2em; letter-spacing: -900px; text-indent: 9em\">t</span>",
         "<span style=\"font-size: 32px; letter-spacing: -2px; text-indent: 96px\">t</span>"},
        {"<span style=\"color: red; color: expression(alert(1)); font-family: Arial, sans-serif\">t</span>",
         "<span style=\"color: red; font-family: Arial, sans-serif\">t</span>"},
        {"<font size=\"+100\" color=\"00ff00\" face=\"Georgia\">t</font>",
         "<font color=\"#00ff00\" size=\"+4\" face=\"Georgia\">t</font>"},
        {"<pre>short\nlines</pre>", "<pre>short\nlines</pre>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Kept(QString::fromUtf8(c.page)), QString::fromUtf8(c.kept)) << c.page;
    }
}

TEST(PreviewPage, NestingBeyondItsBoundsLosesTheElementsNotTheirText) {
    const PreviewPage::Page divs = Prepared(QStringLiteral("<div></x>").repeated(5100) + "words");
    EXPECT_EQ(divs.html.count(QStringLiteral("<div>")), PreviewPage::kMaxNesting);
    EXPECT_TRUE(divs.html.contains(QStringLiteral("words")));
    // Links in tables in links: a link in a link is no link of its own.
    const PreviewPage::Page links =
        Prepared(QStringLiteral("<a href=\"https://e/\">x<table><tr><td>").repeated(3000) + "inner");
    EXPECT_LE(links.html.count(QStringLiteral("<a ")), PreviewPage::kMaxNesting / 5 + 2);
    EXPECT_TRUE(links.html.contains(QStringLiteral("inner")));
    const PreviewPage::Page lists = Prepared(QStringLiteral("<ul><li>").repeated(50) + "item");
    EXPECT_EQ(lists.html.count(QStringLiteral("<ul>")), PreviewPage::kMaxIndentNesting);
    EXPECT_TRUE(lists.html.contains(QStringLiteral("item")));
}

TEST(PreviewPage, TheTemplatesStyleSheetIsKeptAndThePagesOwnDropped) {
    const QString tpl =
        QStringLiteral("<html><head><title>[[title]]</title><style>h1 { color: #125e66; }</style></head>"
                       "<body><h1>[[title]]</h1>[[desc]]</body></html>");
    const QString css = PreviewPage::StyleSheetOf(tpl);
    EXPECT_TRUE(css.contains(QStringLiteral("h1 { color: #125e66; }")));
    // A title that leaves its element reaches the head, and its style element is dropped.
    FeedItemRecord item;
    item.Title = QStringLiteral("x</title><style>q1 div { color: red }</style>");
    item.Description = QStringLiteral("<style>q2 div { color: blue }</style>text");
    const PreviewPage::Page page = Prepared(frmViewFeed::MergeTemplate(tpl, item), css);
    EXPECT_TRUE(page.html.contains(QStringLiteral("h1 { color: #125e66; }")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("q1 div")));
    EXPECT_FALSE(page.html.contains(QStringLiteral("q2 div")));
    EXPECT_TRUE(page.html.contains(QStringLiteral("text")));
}

TEST(PreviewPage, PicturesBeyondTheirNumberShowTheirAlternativeText) {
    QString pictures;
    for (int i = 0; i < PreviewPage::kMaxImages + 5; ++i) {
        pictures += QStringLiteral("<img src=\"http://e/%1.png\" alt=\"alt%1\" width=\"4\" height=\"4\">").arg(i);
    }
    pictures += QStringLiteral("<img src=\"http://e/unsized.png\">");
    const PreviewPage::Page page = Prepared(pictures);
    EXPECT_EQ(page.images.size(), PreviewPage::kMaxImages);
    EXPECT_EQ(page.html.count(QStringLiteral("<img ")), PreviewPage::kMaxImages);
    EXPECT_TRUE(page.html.contains(QStringLiteral("alt%1").arg(PreviewPage::kMaxImages + 4)));
    EXPECT_EQ(page.sizedImages.size(), PreviewPage::kMaxImages);
}

TEST(PreviewMarkup, MarkupThatKeepsTheParserLongIsToldAtAGlance) {
    const struct {
        const char* name;
        QString page;
        bool takesLong;
    } cases[] = {
        {"40,000 <b> then 19,000 </p>", preview_pages::ParserPages()[0].description, true},
        {"19,800 <div> then 24,700 </p>", preview_pages::ParserPages()[1].description, true},
        {"1,500 <b> then 45,000 </p>", QStringLiteral("<b>").repeated(1500) + QStringLiteral("</p>").repeated(45000),
         true},
        {"one tag with 25,000 attributes", QStringLiteral("<p") + QStringLiteral(" a").repeated(25000) + ">x</p>",
         true},
        {"10,000 nested quotes", QStringLiteral("<blockquote>quote").repeated(10000), true},
        {"5,000 nested quotes", QStringLiteral("<blockquote>quote").repeated(5000), false},
        {"20,000 paragraphs left open", QStringLiteral("<p>words").repeated(20000), false},
        {"styles of many words", QStringLiteral("<p style=\"a: b; c: d; e: f\">x</p>").repeated(2000), false},
        {"1,400 cells at table depth 8", preview_pages::InTables(preview_pages::CellTable(1400), 7), false},
        {"a newsletter in 6 table levels", preview_pages::Newsletter(6), false},
        {"a long article", preview_pages::LongArticle(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewPage::TakesTheParserLong(c.page), c.takesLong) << c.name;
    }
}

TEST(PreviewTextBounds, ALetterKeepsAFewMarksAndALongWordGetsBreakChances) {
    const struct {
        const char* name;
        QString text;
        QString bounded;
    } cases[] = {
        {"a letter with many marks", QStringLiteral("a") + QString(10, QChar(0x0301)) + QStringLiteral("b"),
         QStringLiteral("a") + QString(PreviewPage::kMaxMarks, QChar(0x0301)) + QStringLiteral("b")},
        {"marks of two letters", QStringLiteral("e\u0301\u0302 o\u0303"), QStringLiteral("e\u0301\u0302 o\u0303")},
        {"a long word", QString(PreviewPage::kWordRun * 2 + 1, QLatin1Char('x')),
         QString(PreviewPage::kWordRun, QLatin1Char('x')) + QChar(0x200B) +
             QString(PreviewPage::kWordRun, QLatin1Char('x')) + QChar(0x200B) + QStringLiteral("x")},
        {"words of ordinary length", QStringLiteral("two words"), QStringLiteral("two words")},
        {"a surrogate pair is not split",
         QString(PreviewPage::kWordRun, QLatin1Char('x')) + QStringLiteral("\U0001F600"),
         QString(PreviewPage::kWordRun, QLatin1Char('x')) + QChar(0x200B) + QStringLiteral("\U0001F600")},
    };
    for (const auto& c : cases) {
        PreviewPage::TextBounds bounds;
        QString out;
        bounds.Append(c.text, out);
        EXPECT_EQ(out, c.bounded) << c.name;
    }
    // Runs of one script and direction are counted: each is shaped on its own; so is each
    // level a control of the writing direction opens or closes.
    PreviewPage::TextBounds scripts;
    QString out;
    scripts.Append(QStringLiteral("abc где abc"), out);
    EXPECT_EQ(scripts.Runs(), 2);
    PreviewPage::TextBounds isolates;
    isolates.Append(QStringLiteral("\u2067a\u2067b\u2069\u2069 \u202Bc\u202C"), out);
    EXPECT_EQ(isolates.Runs(), 6);
}

}  // namespace
