// The feed window offscreen, on real Feed Data files in a temporary program folder:
// opening and re-targeting, the list and its sorting, the preview and its template, the
// item commands, the splitter and the tab strip.
#include <QAction>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/platform/TreeView.h"
#include "feeds/AwayWork.h"
#include "shell/PreviewBrowser.h"
#include "shell/PreviewPage.h"
#include "shell/PreviewPlainText.h"
#include "shell/frmOptionBar.h"
#include "tests/shell/FeedWindowSupport.h"
#include "tests/shell/PreviewTestSupport.h"

using namespace feed_window_tests;
using testing_support::MsgBoxRecorder;
using testing_support::WaitUntil;

namespace {

const QString kUrl = QStringLiteral("http://127.0.0.1:9/feed.xml");

QList<Stored> ThreeItems() {
    return {
        {"Alpha", "https://example.org/a", "2026-Nov-20T08:00:00", false, "<p>alpha</p>", ""},
        {"Bravo", "https://example.org/b", "2026-Dec-15T11:47:06", true, "<p>bravo</p>", ""},
        {"Charlie", "https://example.org/c", "2026-Dec-01T09:30:00", false, "<p>charlie</p>", ""},
    };
}

class FeedWindow : public FeedWindowTest {};

}  // namespace

// ---- Opening ----------------------------------------------------------------------------

TEST_F(FeedWindow, OpensAsATabListsTheStoredItemsAndReopensAfterClosing) {
    WriteFeedData(ThreeItems(), "20261215114706");
    frmViewFeed* feed = Open(kUrl, false, "My Feed");
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->Caption(), "My Feed");
    EXPECT_EQ(feed->FeedID(), kFeedId);
    EXPECT_EQ(feed->FeedType(), kFeedRss);
    EXPECT_FALSE(feed->CheckForNewItems());
    ASSERT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Tabs()->tabText(0), "My Feed");
    EXPECT_EQ(frmMain::Default().MdiArea()->currentSubWindow(), feed->SubWindow());
    EXPECT_EQ(feed->Engine().LatestKey(), "20261215114706");

    // Stored rows: unread bold with "unread", read plain with "read".
    ASSERT_EQ(Titles(feed), QStringList({"Alpha", "Bravo", "Charlie"}));
    const ItemRow bravo = feed->lstItems()->Row(1);
    EXPECT_FALSE(bravo.Bold);
    EXPECT_EQ(bravo.Icon, kIconRead);
    EXPECT_EQ(bravo.Tag, "https://example.org/b");
    const ItemRow alpha = feed->lstItems()->Row(0);
    EXPECT_TRUE(alpha.Bold);
    EXPECT_EQ(alpha.Icon, kIconUnread);
    const QModelIndex alphaTitle = feed->lstItems()->model()->index(0, kColumnTitle);
    EXPECT_TRUE(alphaTitle.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(alphaTitle.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(feed->lstItems()->model()->index(1, kColumnTitle).data(Qt::FontRole).value<QFont>().bold());
    // The key column is there and never shown.
    EXPECT_EQ(feed->lstItems()->model()->columnCount(), 3);
    EXPECT_EQ(feed->lstItems()->model()->headerData(2, Qt::Horizontal).toString(), "date_sort");
    EXPECT_TRUE(feed->lstItems()->header()->isSectionHidden(kColumnDateSort));
    EXPECT_EQ(feed->lstItems()->model()->index(1, kColumnDateSort).data().toString(), "20261215114706");

    EXPECT_TRUE(mFeedWindows::IsFeedOpen(kUrl.toUpper(), false));
    EXPECT_FALSE(mFeedWindows::IsFeedOpen("http://127.0.0.1:9/other.xml", true));
    EXPECT_FALSE(mFeedWindows::IsFeedOpen("http://127.0.0.1:9/other.xml", false));

    // The tab's close button closes it; the window and its object go.
    const QPointer<frmViewFeed> first(feed);
    emit Tabs()->tabCloseRequested(0);
    EXPECT_FALSE(mFeedWindows::IsFeedOpen(kUrl, false));
    EXPECT_EQ(Tabs()->count(), 0);
    Settle();
    EXPECT_TRUE(first.isNull());

    frmViewFeed* again = Open(kUrl);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Titles(again).size(), 3);
}

TEST_F(FeedWindow, OpeningAnOpenUrlInOtherLetterCaseReTargetsThatWindowWithoutReloadingIt) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl, false, "First");
    ASSERT_NE(feed, nullptr);
    // A second window in front, so that re-targeting has to bring the first forward.
    frmViewFeed* other = Open("http://127.0.0.1:9/other.xml", false, "Other", kOtherId);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(frmMain::Default().MdiArea()->currentSubWindow(), other->SubWindow());
    ASSERT_TRUE(FeedDataStore(kFeedId).Exists());
    QFile::remove(DataFile());  // a reload would now empty the list

    mFeedWindows::OpenFeed("Second", kOtherId, kUrl.toUpper(), kFeedPodcast, false);
    EXPECT_EQ(frmViewFeed::OpenWindows().size(), 2);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(frmMain::Default().MdiArea()->currentSubWindow(), feed->SubWindow());
    EXPECT_EQ(feed->FeedID(), kOtherId);
    EXPECT_EQ(feed->FeedURL(), kUrl.toUpper());
    EXPECT_EQ(feed->FeedCaption(), "Second");
    EXPECT_EQ(feed->FeedType(), kFeedPodcast);
    // LoadFeedData(False): the caption follows, the stored rows are not listed again.
    EXPECT_EQ(feed->Caption(), "Second");
    EXPECT_EQ(Titles(feed).size(), 3);
}

TEST_F(FeedWindow, CheckAndOpenCommandsTakeTheSelectedFeedNode) {
    Write("feeds.fdb", "<categories><category name=\"Local\"><feed name=\"Local Feed\" type=\"1\" id=\"" +
                           kFeedId.toUtf8() + "\">" + kUrl.toUtf8() + "</feed></category></categories>");
    frmOptionBar::Default().Unload();
    frmMain::Default().Unload();
    Settle();
    MsgBoxRecorder startBoxes;
    frmMain::Default().Load();
    platform::QtTreeView* tree = frmOptionBar::Default().Tree();
    ASSERT_NE(tree, nullptr);
    tree->SetSelectedNode(tree->Find(kFeedId));

    online_ = false;  // the check stops at the connection test, answered Cancel
    MsgBoxRecorder boxes;
    boxes.Answer(platform::vbCancel);
    frmMain::Default().mnuFeedsCheck_Click();
    frmViewFeed* feed = Window(kUrl);
    ASSERT_NE(feed, nullptr);
    WaitForLoad(feed);
    EXPECT_TRUE(feed->CheckForNewItems());
    EXPECT_EQ(feed->FeedCaption(), "Local Feed");
    EXPECT_EQ(feed->FeedType(), kFeedAtom);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Working Offline?");

    frmMain::Default().mnuFeedsOpen_Click();
    EXPECT_FALSE(feed->CheckForNewItems());
    EXPECT_EQ(frmViewFeed::OpenWindows().size(), 1);
    EXPECT_EQ(boxes.Count(), 1);
}

// ---- The preview --------------------------------------------------------------------------

TEST_F(FeedWindow, ClickingAnUnreadRowMarksItReadOnceAndShowsItsPreview) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    QAction* send = frmMain::Default().MenuItem("mnuToolsSendByEmail");
    send->setEnabled(false);
    const quint64 before = FileIdentity(DataFile());

    ClickRow(feed, RowOf(feed, "Alpha"));
    EXPECT_TRUE(send->isEnabled());
    const ItemRow alpha = feed->lstItems()->Row(RowOf(feed, "Alpha"));
    EXPECT_FALSE(alpha.Bold);
    EXPECT_EQ(alpha.Icon, kIconRead);
    EXPECT_EQ(feed->CurrentItem().Title, "Alpha");
    EXPECT_EQ(feed->CurrentItem().Description, "<p>alpha</p>");
    EXPECT_TRUE(feed->ucPreview()->toPlainText().contains("alpha"));
    EXPECT_FALSE(QFile::exists(File("~preview.tmp")));
    EXPECT_TRUE(StoredItems().Items[0].Read);
    EXPECT_FALSE(StoredItems().Items[2].Read);
    // The writer thread saves the mark.
    ASSERT_TRUE(FeedDataWriter::Instance().Flush(DataFile()));
    const quint64 afterFirst = FileIdentity(DataFile());
    EXPECT_NE(afterFirst, before);

    // Read rows leave the file alone, this one and one that was read before.
    ClickRow(feed, RowOf(feed, "Alpha"));
    ClickRow(feed, RowOf(feed, "Bravo"));
    EXPECT_TRUE(FeedDataWriter::Instance().Pending(DataFile()).isEmpty());
    EXPECT_EQ(FileIdentity(DataFile()), afterFirst);
    EXPECT_EQ(feed->CurrentItem().Title, "Bravo");

    // A key moves to the next row and reads it as a click does.
    feed->lstItems()->setFocus();
    const int charlie = RowOf(feed, "Charlie");
    feed->lstItems()->SelectRow(charlie - 1);
    QTest::keyClick(feed->lstItems(), Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(feed->CurrentItem().Title, "Charlie");
    EXPECT_TRUE(StoredItems().Items[2].Read);
}

// The click leaves its read mark to the writer thread; once the window has closed, the
// file holds the marks of its clicks, whatever the writer had done by then.
TEST_F(FeedWindow, ClosingTheWindowLeavesTheReadMarksOfItsClicksInTheFile) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    {
        // The writer has not come to the marks yet when the window closes.
        const FeedDataWriter::Hold busy(DataFile());
        ClickRow(feed, RowOf(feed, "Charlie"));
        ClickRow(feed, RowOf(feed, "Alpha"));
        EXPECT_EQ(FeedDataWriter::Instance().Pending(DataFile()).size(), 2);
    }
    feed->Unload();
    // Read before anything else runs: the file as the program saves it, every item read.
    QList<Stored> read = ThreeItems();
    for (Stored& item : read) item.read = true;
    EXPECT_EQ(Read("Data/" + kFeedId + ".fdb"), FeedDataXml(read).replace("<media></media>", "<media/>"));
    EXPECT_TRUE(FeedDataWriter::Instance().Pending(DataFile()).isEmpty());
}

// A large item's page is made while the window answers; a row clicked meanwhile is shown
// once it is done, and both items are read.
TEST_F(FeedWindow, ALargeItemIsShownWhileTheWindowAnswersAndARowClickedMeanwhileFollows) {
    const QString big = QStringLiteral("<p>big</p>") + QString(5000000, QLatin1Char('x'));
    WriteFeedData({
        {"Big", "https://example.org/big", "2026-Dec-15T11:47:06", false, big, ""},
        {"Small", "https://example.org/small", "2026-Dec-14T11:47:06", false, "<p>small</p>", ""},
    });
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    // Every piece of work done away waits until the window has answered an event posted to
    // it, so that the window answers during the work however fast the machine makes it.
    // Once the big item is marked read, its page is the work under way: then that event is
    // the click on the small one.
    std::mutex mutex;
    std::condition_variable answered;
    QString shownWhenClicked;
    bool clickedMeanwhile = false;
    int unanswered = 0;
    const AwayWork::BeforeWork previous = AwayWork::SetBeforeWork([&] {
        const auto done = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            feed,
            [&, done] {
                if (!clickedMeanwhile && !feed->lstItems()->Row(RowOf(feed, "Big")).Bold) {
                    clickedMeanwhile = true;
                    shownWhenClicked = feed->CurrentItem().Title;
                    ClickRow(feed, RowOf(feed, "Small"));
                }
                const std::lock_guard lock(mutex);
                *done = true;
                answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex);
        if (!answered.wait_for(lock, std::chrono::milliseconds(testing_support::kHangGuardMs), [&] { return *done; }))
            ++unanswered;
    });
    const auto restore = qScopeGuard([&] { AwayWork::SetBeforeWork(previous); });
    ClickRow(feed, RowOf(feed, "Big"));
    EXPECT_EQ(unanswered, 0);
    ASSERT_TRUE(clickedMeanwhile);
    EXPECT_EQ(shownWhenClicked, "Big");
    EXPECT_EQ(feed->CurrentItem().Title, "Small");
    EXPECT_TRUE(feed->ucPreview()->toPlainText().contains("small"));
    EXPECT_FALSE(feed->lstItems()->Row(RowOf(feed, "Big")).Bold);
    EXPECT_FALSE(feed->lstItems()->Row(RowOf(feed, "Small")).Bold);
    EXPECT_FALSE(QFile::exists(File("~preview.tmp")));
    const FeedDataContents stored = StoredItems();
    ASSERT_EQ(stored.Items.size(), 2);
    EXPECT_TRUE(stored.Items[0].Read);
    EXPECT_TRUE(stored.Items[1].Read);

    // Alone, the large item is shown as made (as text, being this large).
    ClickRow(feed, RowOf(feed, "Big"));
    EXPECT_EQ(feed->CurrentItem().Title, "Big");
    EXPECT_EQ(feed->ucPreview()->SourceHtml(),
              frmViewFeed::MergeTemplate(QString::fromUtf8(Read("view.tpl")), feed->CurrentItem()));
    EXPECT_FALSE(QFile::exists(File("~preview.tmp")));
    EXPECT_EQ(unanswered, 0);
}

TEST_F(FeedWindow, ThePreviewFillsTheSixPlaceholdersInTheirOrder) {
    Write("view.tpl", "<html><body>T=[[title]]|L=[[link]]|A=[[app]]|D=[[desc]]|W=[[date]]|H=[[time]]|T2=[[title]]"
                      "</body></html>");
    WriteFeedData({
        {"Has [[desc]] inside", "https://example.org/a", "2026-Dec-5T08:00:00", false, "one\ntwo\r\nthree",
         "https://cdn.example.org/a.mp3"},
        {"Plain", "https://example.org/b", "--T", false, "x", "  "},
    });
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);

    ClickRow(feed, RowOf(feed, "Has [[desc]] inside"));
    const QString desc = "one\r\ntwo\r\r\nthree";
    EXPECT_EQ(feed->ucPreview()->SourceHtml(),
              "<html><body>T=Has " + desc + " inside|L=https://cdn.example.org/a.mp3|A=Pellamy|D=" + desc +
                  "|W=5 Dec 2026|H=08:00:00|T2=Has " + desc + " inside</body></html>\r\n");
    EXPECT_FALSE(QFile::exists(File("~preview.tmp")));

    // A blank media address gives the link; an undated item two blanks.
    ClickRow(feed, RowOf(feed, "Plain"));
    EXPECT_EQ(feed->ucPreview()->BodyInnerHtml(), "T=Plain|L=https://example.org/b|A=Pellamy|D=x|W=  |H=|T2=Plain");
}

TEST_F(FeedWindow, ARelativeLinkStoredLongAgoIsShownAbsolute) {
    Write("view.tpl", "<html><body>L=[[link]]</body></html>");
    WriteFeedData({{"Relative", "items/7", "2026-Dec-5T08:00:00", false, "x", ""},
                   {"Relative media", "https://example.org/m", "2026-Dec-4T08:00:00", false, "x", "../media/m.mp3"}});
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, RowOf(feed, "Relative"));
    EXPECT_EQ(feed->ucPreview()->BodyInnerHtml(), "L=http://127.0.0.1:9/items/7");
    ClickRow(feed, RowOf(feed, "Relative media"));
    EXPECT_EQ(feed->ucPreview()->BodyInnerHtml(), "L=http://127.0.0.1:9/media/m.mp3");
}

TEST_F(FeedWindow, ADescriptionNestedDeeplyStaysAPageWithItsText) {
    // Nested tables double the browser's layout time with every level: 18 levels took
    // seconds, a few more would freeze the window. Past the levels that lay out in time the
    // tables are shown as blocks, and elements nested past their bound lose the element.
    QString tables, blocks;
    for (int i = 0; i < 40; ++i) tables = "<table><tr><td>" + tables + "</td></tr></table>";
    tables.replace("<td></td>", "<td>deep &amp; inside</td>");
    for (int i = 0; i < 5000; ++i) blocks += "<blockquote>";
    blocks += "words";
    const struct {
        QString description;
        const char* text;
        bool linearised;
    } cases[] = {{tables, "deep & inside", true}, {blocks, "words", false}};
    for (const auto& c : cases) {
        WriteFeedData({{"Deep", "https://example.org/d", "2026-Dec-5T08:00:00", false, c.description, ""}});
        frmViewFeed* feed = Open(kUrl);
        ASSERT_NE(feed, nullptr);
        ClickRow(feed, RowOf(feed, "Deep"));
        EXPECT_FALSE(feed->ucPreview()->ShowsAsText()) << c.text;
        EXPECT_EQ(feed->ucPreview()->LinearisedTables() > 0, c.linearised) << c.text;
        EXPECT_TRUE(feed->ucPreview()->toPlainText().contains(QString::fromUtf8(c.text))) << c.text;
        // The page as the feed gave it is still what an export writes.
        EXPECT_TRUE(feed->ucPreview()->SourceHtml().contains(c.description.left(200)));
        frmMain::Default().MdiArea()->closeAllSubWindows();
    }
}

TEST_F(FeedWindow, AnItemTooLargeToLayOutIsShownInPartAndAVeryLargeOneAsText) {
    // Each kind of size that makes the browser's layout slow, beyond its limit, and a page
    // within every limit.
    QString text;
    for (int i = 0; text.size() <= PreviewPage::kMaxPageChars; ++i) {
        text += QString("<p>Paragraph %1 of words.</p>").arg(i);
    }
    text += "<p>The very last words.</p>";
    QString attributes;
    while (attributes.size() <= PreviewPage::kMaxPageChars) {
        attributes += "<p style=\"" + QString(200, 'x') + "\">styled</p>";
    }
    // Elements of letters of many scripts, each shaped from a font of its own.
    QString elements;
    for (int i = 0; i < 9000; ++i) elements += "<b>e " + preview_pages::ManyScripts(8) + "</b> ";
    elements += "<p>The very last words.</p>";
    const auto table = [](int rows, int columns) {
        QString t = "<table>";
        for (int r = 0; r < rows; ++r) {
            t += "<tr>";
            for (int c = 0; c < columns; ++c) t += QString("<td>%1</td>").arg(r * columns + c);
            t += "</tr>";
        }
        return t + "</table>";
    };
    const struct {
        const char* name;
        QString description;
        bool asText;
        bool firstPartOnly;
        QString shown;
    } cases[] = {
        {"text beyond the characters read", text, true, true, "Paragraph 0 of words."},
        {"markup beyond the characters read", attributes, true, false, "styled"},
        {"elements beyond the budget", elements, false, true, "e " + preview_pages::ManyScripts(8) + " e"},
        {"table cells beyond the budget", table(100, 30), false, false, "2999"},
        {"within every limit", table(20, 20), false, false, "399"},
    };
    for (const auto& c : cases) {
        WriteFeedData({{"Large", "https://example.org/l", "2026-Dec-5T08:00:00", false, c.description, ""}});
        frmViewFeed* feed = Open(kUrl);
        ASSERT_NE(feed, nullptr);
        ClickRow(feed, RowOf(feed, "Large"));
        PreviewBrowser* preview = feed->ucPreview();
        const QString shown = preview->toPlainText().remove(QChar(0x200B));
        EXPECT_EQ(preview->ShowsAsText(), c.asText) << c.name;
        // As text, the template's tables are gone with the rest of the markup.
        EXPECT_EQ(!preview->document()->toHtml().contains("<table"), c.asText) << c.name;
        EXPECT_EQ(PreviewBrowser::ShowsAsPlainText(preview->SourceHtml()), c.asText) << c.name;
        EXPECT_TRUE(shown.contains(c.shown)) << c.name;
        EXPECT_EQ(preview->ShowsFirstPartOnly(), c.firstPartOnly) << c.name;
        // A page shown in part says so above it, and holds no more than allowed; an export
        // of its text holds the whole item.
        const QString note = c.asText ? PreviewPage::CutShortNote() : PreviewPage::PartNote();
        EXPECT_EQ(shown.startsWith(note), c.firstPartOnly) << c.name;
        if (c.firstPartOnly) {
            EXPECT_LE(shown.size(), PreviewPage::kMaxPlainChars + note.size() + 10);
            EXPECT_FALSE(shown.contains("The very last words."));
            EXPECT_TRUE(preview->BodyText().contains("The very last words."));
            EXPECT_FALSE(preview->BodyText().contains(note));
        }
        // The page as the feed gave it is still what an HTML export writes.
        EXPECT_TRUE(preview->BodyInnerHtml().contains(c.description)) << c.name;
        frmMain::Default().MdiArea()->closeAllSubWindows();
    }
}

TEST(Preview, TablesNestedInOneAnotherAreShownAsBlocksOnceTheirLayoutWouldFreezeTheWindow) {
    // Each table around a cell doubles the time the browser takes to lay it out: cells and
    // text that a flat table shows at once take seconds a few tables deep. The inner tables
    // are then shown as blocks; newsletters of a few levels stay as they are.
    QFile file(QStringLiteral(TOLVANE_FILES_DIR "/view.tpl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString tpl = QString::fromUtf8(file.readAll());
    const auto cells = [](int count) {
        QString t = "<table>";
        for (int i = 0; i < count; ++i) {
            t += (i % 10 == 0 ? "<tr>" : "") + QString("<td>cell %1</td>").arg(i) + (i % 10 == 9 ? "</tr>" : "");
        }
        return t + "</table>";
    };
    const auto inTables = [](const QString& inner, int levels) {
        return QString("<table><tr><td>").repeated(levels) + inner + QString("</td></tr></table>").repeated(levels);
    };
    const QString words = QString("Lorem ipsum dolor sit amet, consectetur adipiscing elit. ").repeated(9);
    const QString text = ("<p>" + words + "</p>").repeated(10);
    const QString article = "<tr><td><table width=\"100%\" cellpadding=\"8\"><tr><td width=\"180\"><img src=\"cid:p\" "
                            "width=\"160\" height=\"100\"></td><td><h2>An article</h2><p>" +
                            words +
                            "</p><table><tr><td><a href=\"https://example.org/more\">Read more</a></td></tr>"
                            "</table></td></tr></table></td></tr>";
    const QString icon = "<td><table><tr><td><img src=\"cid:i\" width=\"16\" height=\"16\"></td><td>Network</td></tr>"
                         "</table></td>";
    const QString newsletter = "<table width=\"600\" align=\"center\">" + article.repeated(6) +
                               "<tr><td><table><tr><td>Follow us<table><tr>" + icon.repeated(3) +
                               "</tr></table></td></tr></table></td></tr></table>";
    const struct {
        const char* name;
        QString description;
        bool linearised;
        const char* shown;
    } cases[] = {
        {"100 cells in a flat table", cells(100), false, "cell 99"},
        {"the same cells inside 6 one-cell tables", inTables(cells(100), 6), true, "cell 99"},
        {"200 cells at table depth 3", inTables(cells(200), 2), false, "cell 199"},
        {"the same cells at table depth 5", inTables(cells(200), 4), true, "cell 199"},
        {"5,000 characters of text in a table", inTables(text, 1), false, "elit."},
        {"the same text inside 7 nested tables", inTables(text, 7), true, "elit."},
        {"a newsletter of layout tables 4 levels deep", newsletter, false, "Read more"},
    };
    PreviewBrowser preview;
    preview.SetTemplate(tpl);
    // Decided by the measure of what the browser builds, not by the machine's load.
    const preview_tests::MeasuredClock clock(preview_tests::YardstickUs(tpl, preview.font()));
    FeedItemRecord item;
    item.Title = "Tables";
    for (const auto& c : cases) {
        item.Description = c.description;
        preview.ShowDocument(frmViewFeed::MergeTemplate(tpl, item));
        ASSERT_TRUE(testing_support::WaitUntil([&] { return !preview.PagePending(); }, 20000));
        EXPECT_FALSE(preview.ShowsAsText()) << c.name;
        EXPECT_EQ(preview.LinearisedTables() > 0, c.linearised) << c.name;
        EXPECT_TRUE(preview.toPlainText().contains(c.shown)) << c.name;
        EXPECT_FALSE(preview.ShowsFirstPartOnly()) << c.name;
    }
}

TEST_F(FeedWindow, APageShownAsTextLeavesOutItsStyleScriptAndTitle) {
    Write("view.tpl", "<html><head><TITLE>Window title of [[title]]</TITLE>"
                      "<style type=\"text/css\">body { font-family: serif; }</style>"
                      "<script>var shown = \"<b>never</b>\";</script></head>"
                      "<body><h1>[[title]]</h1>[[desc]]<p>[[app]]</p></body></html>");
    // Nested this deep, the page would keep the parser long: it is shown as text.
    QString deep;
    for (int i = 0; i < 6000; ++i) deep += "<div>";
    deep += "Inner words";
    WriteFeedData({{"Deep item", "https://example.org/d", "2026-Dec-5T08:00:00", false, deep, ""}});
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, RowOf(feed, "Deep item"));
    ASSERT_TRUE(feed->ucPreview()->ShowsAsText());
    const QString shown = feed->ucPreview()->toPlainText();
    EXPECT_EQ(shown.split('\n', Qt::SkipEmptyParts),
              QStringList({PreviewPage::PlainTextNote(), "Deep item", "Inner words", "Pellamy"}));
    for (const char* hidden : {"Window title", "font-family", "var shown", "never"}) {
        EXPECT_FALSE(shown.contains(hidden)) << hidden;
    }
    EXPECT_FALSE(feed->ucPreview()->BodyText().contains("font-family"));
}

TEST_F(FeedWindow, MergeTemplateWorksOnTheResultOfEachStep) {
    FeedItemRecord item;
    item.Title = "[[link]] & [[time]]";
    item.Link = "L";
    item.Media = "";
    item.Day = "15";
    item.Month = "Dec";
    item.Year = "2026";
    item.Time = "[[title]]";
    item.Description = "a\nb";
    const struct {
        const char* tpl;
        const char* page;
    } cases[] = {
        {"[[title]]", "L & [[title]]"},  // later placeholders inside the title are replaced; a title in the time is not
        {"[[title]][[title]]", "L & [[title]]L & [[title]]"},
        {"[[TITLE]] [[desc]]", "[[TITLE]] a\r\nb"},
        {"[[date]]", "15 Dec 2026"},
        {"no placeholder", "no placeholder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frmViewFeed::MergeTemplate(QString::fromUtf8(c.tpl), item), QString::fromUtf8(c.page)) << c.tpl;
    }
}

TEST_F(FeedWindow, AMissingOrBlankTemplateIsReportedAndNothingIsMarkedRead) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    const struct {
        const char* content;  // nullptr: no file
        const char* title;
        const char* prompt;
    } cases[] = {
        {nullptr, "Error!",
         "Required Preview object file is missing or hidden. Please reinstall application to resolve this issue."},
        {"", "Invalid Preview data object!",
         "Invalid Item Preview object data. Either file is damaged or replaced by another file. Please reinstall the "
         "Application to resolve this issue."},
        {"    ", "Invalid Preview data object!",
         "Invalid Item Preview object data. Either file is damaged or replaced by another file. Please reinstall the "
         "Application to resolve this issue."},
    };
    const quint64 identity = FileIdentity(DataFile());
    for (const auto& c : cases) {
        QFile::remove(File("view.tpl"));
        if (c.content != nullptr) Write("view.tpl", c.content);
        MsgBoxRecorder boxes;
        ClickRow(feed, RowOf(feed, "Alpha"));
        ASSERT_EQ(boxes.Count(), 1) << c.title;
        EXPECT_EQ(boxes.Last().title, c.title);
        EXPECT_EQ(boxes.Last().prompt, c.prompt);
        EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
        EXPECT_TRUE(feed->lstItems()->Row(RowOf(feed, "Alpha")).Bold);
        EXPECT_EQ(FileIdentity(DataFile()), identity);
    }
}

TEST_F(FeedWindow, AnItemGoneFromTheFileIsReportedAndItsRowStays) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    WriteFeedData({ThreeItems()[1]});
    MsgBoxRecorder boxes;
    ClickRow(feed, RowOf(feed, "Alpha"));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Failed to locate item in Feed Data File!");
    EXPECT_TRUE(feed->lstItems()->Row(RowOf(feed, "Alpha")).Bold);
}

TEST_F(FeedWindow, PreviewLoadsNothingLocalAndOpensOnlyWebAndMailLinksOutside) {
    Write("secret.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The item's own site is a closed port here: nothing leaves the machine.
    WriteFeedData({{"Links", "http://127.0.0.1:9/item/1", "2026-Dec-15T11:47:06", false,
                    "<img src=\"file://" + File("secret.png") +
                        "\"><img src=\"secret.png\">"
                        "<img src=\"data:image/png;base64,iVBORw0KGgo=\"><a href=\"x\">x</a>",
                    ""}});
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, 0);
    PreviewBrowser* preview = feed->ucPreview();
    // No local file, no data address: every image is the empty stand-in, none is fetched
    // but the relative one, which points at the item's own (unreachable) site.
    const QImage local = preview->document()
                             ->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(File("secret.png")))
                             .value<QImage>();
    EXPECT_LE(local.width(), 1);
    const QVariant data =
        preview->document()->resource(QTextDocument::ImageResource, QUrl("data:image/png;base64,iVBORw0KGgo="));
    EXPECT_LE(data.value<QImage>().width(), 1);

    const struct {
        const char* link;
        const char* opened;  // nullptr: nothing opens
    } cases[] = {
        {"https://example.org/next", "https://example.org/next"},
        {"http://example.org/plain", "http://example.org/plain"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"other/page.html", "http://127.0.0.1:9/item/other/page.html"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org/x", nullptr},
    };
    for (const auto& c : cases) {
        opened_.clear();
        emit preview->anchorClicked(QUrl(QString::fromUtf8(c.link)));
        if (c.opened == nullptr) {
            EXPECT_TRUE(opened_.isEmpty()) << c.link;
        } else {
            EXPECT_EQ(opened_, QStringList{QString::fromUtf8(c.opened)}) << c.link;
        }
        // The page stays.
        EXPECT_TRUE(preview->SourceHtml().contains("Links"));
    }
}

TEST_F(FeedWindow, AKeyInThePreviewSendsTheFocusBackToTheList) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, 0);
    QWidget* top = feed->lstItems()->window();
    feed->ucPreview()->setFocus();
    ASSERT_EQ(top->focusWidget(), feed->ucPreview());
    // A modifier alone (the start of a copy) keeps the focus where it is.
    QTest::keyPress(feed->ucPreview(), Qt::Key_Control);
    EXPECT_EQ(top->focusWidget(), feed->ucPreview());
    QTest::keyClick(feed->ucPreview(), Qt::Key_PageDown);
    EXPECT_EQ(top->focusWidget(), feed->lstItems());
}

// ---- Item commands -------------------------------------------------------------------------

TEST_F(FeedWindow, DeleteAsksFirstThenRemovesTheItemFromFileAndList) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, RowOf(feed, "Bravo"));
    ASSERT_FALSE(feed->ucPreview()->SourceHtml().isEmpty());

    MsgBoxRecorder boxes;
    boxes.Answer(platform::vbNo);
    frmMain::Default().mnuFeedItemDel_Click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Are you sure you want to delete the selected item?");
    EXPECT_EQ(boxes.Last().title, "Continue?");
    EXPECT_EQ(boxes.Last().Buttons(), platform::vbYesNo);
    EXPECT_EQ(boxes.Last().Icon(), platform::vbQuestion);
    EXPECT_EQ(StoredItems().Items.size(), 3);
    EXPECT_EQ(Titles(feed).size(), 3);

    boxes.Answer(platform::vbYes);
    frmMain::Default().mnuFeedItemDel_Click();
    EXPECT_EQ(Titles(feed), QStringList({"Alpha", "Charlie"}));
    const FeedDataContents left = StoredItems();
    ASSERT_EQ(left.Items.size(), 2);
    EXPECT_EQ(left.Items[0].Title, "Alpha");
    EXPECT_EQ(left.Items[1].Title, "Charlie");
    EXPECT_TRUE(feed->ucPreview()->SourceHtml().isEmpty());
    EXPECT_EQ(feed->lstItems()->SelectedRow(), -1);

    // Nothing selected: the commands do nothing.
    boxes.Answer(platform::vbYes);
    frmMain::Default().mnuFeedItemDel_Click();
    frmMain::Default().mnuFeedItemShow_Click();
    EXPECT_EQ(StoredItems().Items.size(), 2);
    EXPECT_EQ(boxes.Count(), 3);
}

TEST_F(FeedWindow, ExportsWriteThePreviewsTextOrBodyThroughTheSaveAsDialog) {
    Write("view.tpl", "<html><head><title>[[title]]</title></head>\n<BODY class=\"x\">\n<h1>[[title]]</h1>"
                      "<p>[[desc]]</p>\n</body></html>");
    WriteFeedData({{"Export me", "https://example.org/e", "2026-Dec-15T11:47:06", false,
                    "<b>bold</b> &amp; <img src=\"http://127.0.0.1:9/x.png\">more", ""}});
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, 0);

    // Cancel writes nothing.
    const QString base = folder_->Path() + "/out";
    testing_support::SaveAsRecorder saveAs;
    saveAs.Answer(QString());
    frmMain::Default().mnuFeedItemExport_Click(1);
    ASSERT_EQ(saveAs.Count(), 1);
    EXPECT_TRUE(QDir(folder_->Path()).entryList({"out*"}).isEmpty());

    // TXT: the shown text and a line break.
    saveAs.Answer(base + ".txt");
    frmMain::Default().mnuFeedItemExport_Click(1);
    ASSERT_EQ(saveAs.Count(), 2);
    EXPECT_EQ(saveAs.Last().title, "Save As ...");
    EXPECT_EQ(saveAs.Last().defaultSuffix, "txt");
    EXPECT_EQ(saveAs.Last().nameFilter, "Text Files (*.txt)");
    EXPECT_EQ(saveAs.Last().owner, frmMain::Default().Window());
    QFile txt(base + ".txt");
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_EQ(txt.readAll().toHex(' '), QByteArray("Export me\r\nbold & more\r\n").toHex(' '));

    // HTML: the body as the template and the item made it.
    saveAs.Answer(base + ".html");
    frmMain::Default().mnuFeedItemExport_Click(0);
    ASSERT_EQ(saveAs.Count(), 3);
    EXPECT_EQ(saveAs.Last().defaultSuffix, "html");
    EXPECT_EQ(saveAs.Last().nameFilter, "HTML Files (*.htm *.html)");
    QFile html(base + ".html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(html.readAll()),
              "\n<h1>Export me</h1><p><b>bold</b> &amp; <img src=\"http://127.0.0.1:9/x.png\">more</p>\n\r\n");

    // Other indexes send nothing.
    frmMain::Default().mnuFeedItemExport_Click(2);
    EXPECT_EQ(saveAs.Count(), 3);
}

// An export never waits for the page: of a page still being read it writes what it would of
// the page shown, made from the page as loaded.
TEST_F(FeedWindow, ExportsOfAPageStillBeingReadWriteItWithoutWaitingForIt) {
    Write("view.tpl", "<html><head><title>[[title]]</title></head>\n<BODY class=\"x\">\n<h1>[[title]]</h1>"
                      "<p>[[desc]]</p>\n</body></html>");
    WriteFeedData({{"Still read", "https://example.org/e", "2026-Dec-15T11:47:06", false,
                    "<b>bold</b> &amp; <img src=\"http://127.0.0.1:9/x.png\">more", ""}});
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    const preview_tests::HeldReadings held("Still read");
    // A wait for the page would last until its deadline, past the test's guard.
    PreviewBrowser::SetPrepareDeadlineMs(testing_support::kHangGuardMs);
    feed->lstItems()->SelectRow(RowOf(feed, "Still read"));
    feed->lstItems_ItemClick();
    ASSERT_TRUE(WaitUntil([&] { return held.Held() == 1; }));
    ASSERT_TRUE(feed->ucPreview()->PagePending());

    const QString base = folder_->Path() + "/pending";
    testing_support::SaveAsRecorder saveAs;
    saveAs.Answer(base + ".txt");
    feed->HandlePopupMenu("txt");
    saveAs.Answer(base + ".html");
    feed->HandlePopupMenu("html");
    ASSERT_EQ(saveAs.Count(), 2);
    EXPECT_EQ(folder_->Read("pending.txt").toHex(' '), QByteArray("Still read\r\nbold & more\r\n").toHex(' '));
    EXPECT_EQ(QString::fromUtf8(folder_->Read("pending.html")),
              "\n<h1>Still read</h1><p><b>bold</b> &amp; <img src=\"http://127.0.0.1:9/x.png\">more</p>\n\r\n");
    // Nothing waited for the page, nor put anything in its place.
    EXPECT_TRUE(feed->ucPreview()->PagePending());
    EXPECT_FALSE(feed->ucPreview()->ShowsStandIn());
    held.Release();
    EXPECT_TRUE(WaitUntil([&] { return !feed->ucPreview()->PagePending(); }));
}

TEST_F(FeedWindow, ExportBeforeAnyPreviewWritesAnEmptyLine) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    testing_support::SaveAsRecorder saveAs;
    saveAs.Answer(folder_->Path() + "/blank.txt");
    feed->HandlePopupMenu("txt");
    ASSERT_EQ(saveAs.Count(), 1);
    EXPECT_EQ(folder_->Read("blank.txt"), "\r\n");
}

TEST_F(FeedWindow, ViewOnlineOpensTheEnclosureOrTheLinkAndMarksTheItemRead) {
    WriteFeedData({
        {"Episode", "https://example.org/ep", "2026-Dec-15T11:47:06", false, "", "https://cdn.example.org/ep.mp3"},
        {"Article", "https://example.org/art", "2026-Dec-14T11:47:06", false, "", ""},
        {"Local", "file:///etc/passwd", "2026-Dec-13T11:47:06", false, "", ""},
    });
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    MsgBoxRecorder boxes;
    feed->lstItems()->SelectRow(RowOf(feed, "Episode"));
    frmMain::Default().mnuFeedItemOnline_Click();
    feed->lstItems()->SelectRow(RowOf(feed, "Article"));
    frmMain::Default().mnuFeedItemOnline_Click();
    EXPECT_EQ(opened_, QStringList({"https://cdn.example.org/ep.mp3", "https://example.org/art"}));
    EXPECT_FALSE(feed->lstItems()->Row(RowOf(feed, "Episode")).Bold);
    EXPECT_TRUE(StoredItems().Items[0].Read);
    EXPECT_EQ(boxes.Count(), 0);

    feed->lstItems()->SelectRow(RowOf(feed, "Local"));
    frmMain::Default().mnuFeedItemOnline_Click();
    EXPECT_EQ(opened_.size(), 2);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Cannot View Online!");
}

TEST_F(FeedWindow, EmailReadsTheSelectedItemWithoutMarkingIt) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, RowOf(feed, "Bravo"));
    // Another row selected without a preview: the e-mail is about that one.
    feed->lstItems()->selectionModel()->select(feed->lstItems()->model()->index(RowOf(feed, "Charlie"), 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const quint64 identity = FileIdentity(DataFile());
    // No mail server is set up: the question is answered No, and the e-mail ends there.
    MsgBoxRecorder boxes;
    boxes.Answer(platform::vbNo);
    EXPECT_TRUE(mFeedWindows::RelayItemCommand("email"));
    EXPECT_EQ(feed->CurrentItem().Title, "Charlie");
    EXPECT_EQ(FileIdentity(DataFile()), identity);
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Boxes()[0].title, "Email Server Settings not configured!");
    EXPECT_EQ(boxes.Last().title, "Cannot Send Email!");

    // Nothing selected: nothing happens.
    feed->lstItems()->ClearSelection();
    EXPECT_TRUE(mFeedWindows::RelayItemCommand("email"));
    EXPECT_EQ(feed->CurrentItem().Title, "Charlie");
    EXPECT_EQ(boxes.Count(), 2);
    EXPECT_TRUE(mFeedWindows::RelayItemCommand("no such command"));
}

TEST_F(FeedWindow, WithoutAFeedWindowTheItemCommandsGoNowhere) {
    EXPECT_FALSE(mFeedWindows::RelayItemCommand("show"));
    frmMain::Default().mnuFeedItemShow_Click();
    frmMain::Default().mnuFeedItemExport_Click(0);
}

TEST_F(FeedWindow, RightClickOnARowPopsUpTheItemMenuWithShowAsDefault) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    QMenu* menu = frmMain::Default().Menu("mnuFeedItem");
    ASSERT_NE(menu, nullptr);
    ClickRow(feed, 1, Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->defaultAction(), frmMain::Default().MenuItem("mnuFeedItemShow"));
    EXPECT_EQ(feed->lstItems()->SelectedRow(), 1);
    menu->hide();
    // A left click shows no menu.
    ClickRow(feed, 2);
    EXPECT_FALSE(menu->isVisible());
}

// ---- Sorting, splitter and tabs --------------------------------------------------------

TEST_F(FeedWindow, ColumnClicksToggleTheOrderAndTheDateColumnSortsByItsHiddenKey) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    ClickRow(feed, RowOf(feed, "Charlie"));
    const struct {
        int column;
        Qt::SortOrder order;
        int key;
        QStringList titles;
    } steps[] = {
        // "20 Nov 2026" reads after "15 Dec 2026"; by its key it is the oldest.
        {kColumnPublishedOn, Qt::DescendingOrder, kColumnDateSort, {"Bravo", "Charlie", "Alpha"}},
        {kColumnPublishedOn, Qt::AscendingOrder, kColumnDateSort, {"Alpha", "Charlie", "Bravo"}},
        {kColumnTitle, Qt::DescendingOrder, kColumnTitle, {"Charlie", "Bravo", "Alpha"}},
        {kColumnTitle, Qt::AscendingOrder, kColumnTitle, {"Alpha", "Bravo", "Charlie"}},
    };
    ASSERT_EQ(feed->lstItems()->SortOrder(), Qt::AscendingOrder);
    for (const auto& s : steps) {
        // The header's own click.
        QHeaderView* header = feed->lstItems()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(s.column) + 5, header->height() / 2));
        EXPECT_EQ(feed->lstItems()->SortOrder(), s.order);
        EXPECT_EQ(feed->lstItems()->SortKey(), s.key);
        EXPECT_TRUE(feed->lstItems()->Sorted());
        EXPECT_EQ(Titles(feed), s.titles);
        // The selection stays on its item.
        EXPECT_EQ(feed->lstItems()->Row(feed->lstItems()->SelectedRow()).Title, "Charlie");
    }
    // A column that does not sort keeps the key and still turns the order.
    feed->lstItems_ColumnClick(kColumnDateSort);
    EXPECT_EQ(feed->lstItems()->SortKey(), kColumnTitle);
    EXPECT_EQ(Titles(feed), QStringList({"Charlie", "Bravo", "Alpha"}));
}

TEST_F(FeedWindow, TheSplitterFollowsTheDragWithinItsBoundsAndAResizePutsItBack) {
    WriteFeedData(ThreeItems());
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    QWidget* client = feed->Client();
    QFrame* bar = feed->picSplitter();
    const int width = client->width();
    const int height = client->height();
    ASSERT_GE(height, 300);
    const int half = height / 2;
    EXPECT_EQ(bar->y(), half);
    EXPECT_EQ(feed->lstItems()->geometry(), QRect(0, 0, width, half));
    EXPECT_EQ(feed->ucPreview()->geometry(), QRect(0, half + bar->height(), width, height - half - bar->height()));

    const auto send = [bar](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(10, y), bar->mapToGlobal(QPointF(10, y)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &e);
    };
    // Pointer positions are the bar's own: a move of the pointer moves the bar by as much,
    // keeping the point where the bar was taken (2 pixels into it) under the pointer.
    const auto dragTo = [&](int top) { send(QEvent::MouseMove, 2 + top - bar->y(), Qt::NoButton, Qt::LeftButton); };
    send(QEvent::MouseButtonPress, 2, Qt::LeftButton, Qt::LeftButton);
    dragTo(half - 50);
    EXPECT_EQ(bar->y(), half - 50);
    EXPECT_EQ(feed->lstItems()->height(), half - 50);
    EXPECT_EQ(feed->ucPreview()->y(), half - 50 + bar->height());
    EXPECT_EQ(feed->ucPreview()->y() + feed->ucPreview()->height(), height);

    // Beyond 20 % or 80 % of the height the move is ignored, not clamped.
    const int lowest = (height + 4) / 5;
    const int highest = height * 4 / 5;
    dragTo(lowest - 1);
    EXPECT_EQ(bar->y(), half - 50);
    dragTo(lowest);
    EXPECT_EQ(bar->y(), lowest);
    dragTo(highest + 1);
    EXPECT_EQ(bar->y(), lowest);
    dragTo(highest);
    EXPECT_EQ(bar->y(), highest);
    EXPECT_EQ(feed->lstItems()->height(), highest);
    send(QEvent::MouseButtonRelease, 2, Qt::LeftButton, Qt::NoButton);
    dragTo(half);
    EXPECT_EQ(bar->y(), highest);

    // A second drag taken elsewhere in the bar does not make it jump.
    send(QEvent::MouseButtonPress, 4, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, 4 - 20, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar->y(), highest - 20);
    send(QEvent::MouseButtonRelease, 4, Qt::LeftButton, Qt::NoButton);
    // The right button does not drag.
    send(QEvent::MouseButtonPress, 2, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, 2 - 20, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(bar->y(), highest - 20);
    send(QEvent::MouseButtonRelease, 2, Qt::RightButton, Qt::NoButton);

    // A resize puts the bar back at half height.
    client->resize(width, 500);
    EXPECT_EQ(bar->y(), 250);
    EXPECT_EQ(feed->lstItems()->height(), 250);
    EXPECT_EQ(feed->ucPreview()->y() + feed->ucPreview()->height(), 500);
    // "Title" gets 70 % of what the list shows.
    EXPECT_NEAR(feed->lstItems()->header()->sectionSize(kColumnTitle), feed->lstItems()->viewport()->width() * 0.7, 2);
}

TEST_F(FeedWindow, TabsShowTheCaptionWithItsAmpersandAndTheWholeNameAsTooltip) {
    frmViewFeed* feed = Open(kUrl, false, "Tom & Jerry");
    ASSERT_NE(feed, nullptr);
    ASSERT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Tabs()->tabText(0), "Tom && Jerry");
    EXPECT_EQ(Tabs()->tabToolTip(0), "Tom & Jerry");
    EXPECT_EQ(feed->SubWindow()->windowTitle(), "Tom & Jerry");
}

TEST_F(FeedWindow, ClosingTheMainWindowLetsEveryFeedWindowGo) {
    frmViewFeed* feed = Open(kUrl);
    ASSERT_NE(feed, nullptr);
    const QPointer<frmViewFeed> guard(feed);
    frmMain::Default().Unload();
    Settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(frmViewFeed::OpenWindows().isEmpty());
}
