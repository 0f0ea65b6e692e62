// The feed dialog against a real HTTP server on 127.0.0.1 and a real Feeds Database: the
// check of the typed address (kinds of documents, failures, time-out, connection), the
// two phases and layouts, and saving a new or edited feed.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/LanguageFile.h"
#include "core/mUtil.h"
#include "feeds/FeedCheckUrl.h"
#include "shell/Twips.h"
#include "shell/frmAddFeed.h"
#include "tests/shell/SubscriptionFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RefuseWrites.h"

using platform::TreeNode;
using subscriptions::kDaily;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;

namespace {

// The channel and its item both have a title. The check must take the channel's, so the tests
// expect "Daily Bugle" and never "One".
const QByteArray kRss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Daily Bugle</title>"
                        "<item><title>One</title><link>http://bugle.example/1</link></item></channel></rss>";
// The root is an rss element as in kRss, yet the expected type is 2 and not 0. The "rdf podcast"
// case below has an itunes:summary but no enclosure and also counts as 2, so an enclosure is not
// needed for that.
const QByteArray kPodcast =
    "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
    "<channel><title>Talk Talk</title><itunes:summary>Talks.</itunes:summary>"
    "<item><title>Ep 1</title><enclosure url=\"http://talk.example/1.mp3\"/></item></channel></rss>";
// Here the title stands directly under the root, with no channel between, and the elements live in
// a default namespace. The check has to find them all the same and report type 1.
const QByteArray kAtom =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom Times</title>"
    "<entry><title>E</title><link href=\"http://atom.example/e\"/></entry></feed>";

// The tests share one dialog, frmAddFeed::Default(), and tell its state by Phase(): "proceed"
// while an address is wanted, "ok" once a check has succeeded. The same button starts the check in
// the first phase and saves in the second, so a test must know the phase before it presses it.
class FeedDialog : public subscriptions::SubscriptionTest {
protected:
    // A new server for each test starts with an empty request list, which lets the tests compare
    // request counts with absolute numbers such as 0 or 1.
    void SetUp() override {
        SubscriptionTest::SetUp();
        // The check's time-out is only a hang guard: every answer the tests serve must beat it.
        FeedFetch::SetTimeouts({testing_support::kHangGuardMs, 400, testing_support::kHangGuardMs});
        server_ = std::make_unique<HttpTestServer>();
        LoadMain();
    }
    // The server goes last, so it is still there while the base class takes its own part down.
    void TearDown() override {
        SubscriptionTest::TearDown();
        server_.reset();
    }

    // Loads the dialog to add a feed, as the add command does, without its modal loop.
    frmAddFeed& OpenToAdd(const QString& category = {}) {
        // The default instance outlives a showing, so its fields may still hold what an earlier
        // one set. All three are therefore assigned before Load, which works from them: mode 0
        // gives the "Add New Feed ..." caption, and the category turns up in the category box.
        frmAddFeed& dialog = frmAddFeed::Default();
        dialog.iDisplayMode = 0;
        dialog.sFeedID.clear();
        dialog.sCategory = category;
        dialog.Load();
        dialog.Window()->show();
        return dialog;
    }

    // Types the address and presses the button; returns when the check has ended.
    void Proceed(frmAddFeed& dialog, const QString& url) {
        // Call this only in the "proceed" phase. After a successful check the address box is
        // disabled and the same click would save the feed instead of checking the address. A
        // refused check returns to "proceed", so a second call on the same dialog is fine then.
        dialog.txtURL()->setText(url);
        QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);
        Settle();
    }

    QString Url(const char* path) const { return server_->Url(QLatin1String(path)); }
    QString DebugXml() const { return QString::fromUtf8(Read("Debug.xml")); }

    std::unique_ptr<HttpTestServer> server_;
};

// ---- The check ----------------------------------------------------------------------------

TEST_F(FeedDialog, TheCheckTypesTheDocumentAndTakesItsTitle) {
    struct Case {
        const char* what;
        HttpResponse answer;
        int type;             // -1: refused
        const char* box;      // the box of a refusal
        const char* channel;  // the channel name afterwards
        // Being written depends on whether the answer can be read as XML, not on whether the feed
        // is accepted: the XHTML page is refused with -1 and still leaves a file, while plain text
        // leaves none.
        bool debugWritten;
    };
    // The accepted types are 0 for RSS, 1 for ATOM and 2 for a podcast. The body decides and not
    // the HTTP status: the 500 page ends in the same box as plain text sent with a success status.
    // White space in a title is trimmed at the ends and each run inside becomes one space, so the
    // title spread over several lines becomes "The Weekly Post". A row that expects "typed name"
    // says that the check left the name box alone.
    const Case cases[] = {
        {"RSS", HttpResponse::Ok(kRss), 0, "", "Daily Bugle", true},
        {"podcast", HttpResponse::Ok(kPodcast), 2, "", "Talk Talk", true},
        {"ATOM", HttpResponse::Ok(kAtom), 1, "", "Atom Times", true},
        {"rss and feed elements: the rss one counts",
         HttpResponse::Ok("<root><feed><title>As Atom</title></feed><rss><channel><title>As RSS</title></channel></rss>"
                          "</root>"),
         0, "", "As RSS", true},
        {"rdf", HttpResponse::Ok("<rdf><channel><title>Old Style</title></channel></rdf>"), 0, "", "Old Style", true},
        {"rdf podcast",
         HttpResponse::Ok("<rdf><channel><title>Old Pod</title><itunes:summary>s</itunes:summary></channel></rdf>"), 2,
         "", "Old Pod", true},
        {"a title over several lines",
         HttpResponse::Ok("<rss><channel><title>\n    The   Weekly\n    Post\n  </title></channel></rss>"), 0, "",
         "The Weekly Post", true},
        {"no title: the name stays", HttpResponse::Ok("<rss><channel><item/></channel></rss>"), 0, "", "typed name",
         true},
        {"Windows-1252 by its Content-Type",
         HttpResponse::Ok("<rss><channel><title>Caf\xE9 Cr\xE8me</title></channel></rss>",
                          "text/xml; charset=windows-1252"),
         0, "", "Caf\u00e9 Cr\u00e8me", true},
        {"an XHTML error page",
         HttpResponse::Status(404,
                              "<html><head><title>Not Found</title></head><body><p>No such feed</p></body></html>"),
         -1, "Feed Type Not Supported!", "typed name", true},
        {"an HTML error page that is no XML",
         HttpResponse::Status(500, "<html><body><p>Internal error<br></body></html>"), -1, "Invalid Feed Data Format!",
         "typed name", false},
        {"plain text", HttpResponse::Ok("All is well.", "text/plain"), -1, "Invalid Feed Data Format!", "typed name",
         false},
        {"an empty answer", HttpResponse::Ok(""), -1, "Invalid Feed Data Format!", "typed name", false},
    };
    // Numbers the paths, /feed1, /feed2 and so on, so that no case can be given another's answer.
    // At the end it is also the number of requests expected, which shows that no check asked
    // twice.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray path = "/feed" + QByteArray::number(++n);
        server_->Route(path, c.answer);
        // The folder and the recorder serve all cases. Without this clearing, the file of the
        // XHTML case would still be there when the next case expects none, and its box would be
        // counted again.
        QFile::remove(File("Debug.xml"));
        boxes_->Clear();
        frmAddFeed& dialog = OpenToAdd();
        // Set before the check, so that a case without a usable title can show that the check did
        // not overwrite or empty the box.
        dialog.txtChannel()->setText("typed name");
        Proceed(dialog, server_->Url(QString::fromLatin1(path)));

        EXPECT_EQ(dialog.TypeOfFeed(), c.type);
        EXPECT_EQ(dialog.txtChannel()->text(), QString::fromUtf8(c.channel));
        // A case without a box title expects an empty list, not a list holding one empty title.
        EXPECT_EQ(BoxTitles(), c.box[0] ? QStringList{c.box} : QStringList{});
        EXPECT_EQ(QFileInfo::exists(File("Debug.xml")), c.debugWritten);
        // The file is UTF-8 whatever the answer's encoding was. For the windows-1252 case the
        // expected bytes are therefore converted: the single byte E9 becomes C3 A9. Decoding as
        // Latin-1 is enough for that, because both encodings agree on E9 and E8. The isEmpty test
        // comes first since headers[0] must not be read from an empty list.
        if (c.debugWritten) {
            // The text as decoded, with the line break every text file ends in.
            EXPECT_EQ(Read("Debug.xml"), (c.answer.headers.isEmpty() || !c.answer.headers[0].second.contains("1252")
                                              ? c.answer.body
                                              : QString::fromLatin1(c.answer.body).toUtf8()) +
                                             "\r\n");
        }
        // Success locks the address, so what is saved later is the address that was checked. A
        // refusal opens it again for another try.
        if (c.type >= 0) {
            EXPECT_EQ(dialog.Phase(), "ok");
            EXPECT_EQ(dialog.btnOK()->text(), "OK");
            EXPECT_FALSE(dialog.txtURL()->isEnabled());
        } else {
            EXPECT_EQ(dialog.Phase(), "proceed");
            EXPECT_EQ(dialog.btnOK()->text(), "Proceed...");
            EXPECT_TRUE(dialog.txtURL()->isEnabled());
            // The whole address is selected, so the next key typed replaces it.
            EXPECT_EQ(dialog.txtURL()->selectedText(), dialog.txtURL()->text());
        }
        EXPECT_TRUE(dialog.btnOK()->isEnabled());
        EXPECT_TRUE(dialog.btnCancel()->isEnabled());
        // Unloading brings the next case back to the "proceed" phase. Otherwise the click after an
        // accepted feed would be a save.
        dialog.Unload();
        Settle();
    }
    // One GET each, with the header of the feed fetch.
    for (const testing_support::HttpRequestRecord& r : server_->Requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
    }
    EXPECT_EQ(server_->Requests().size(), n);
    // Even the accepted feeds have left the database as it was: a check by itself stores nothing.
    EXPECT_EQ(Database(), subscriptions::kDatabase);
}

// Both refusals run in one dialog without reloading it. "<html/>" is well-formed XML of an unknown
// kind and gets the information icon; "nothing" is not XML at all and gets the exclamation icon.
// The recorder is not cleared in between, hence the count of 2.
TEST_F(FeedDialog, RefusalsTellTheUser) {
    const QString unsupported = QStringLiteral("Format of data returned by specified Feed URL is not supported by "
                                               "current version of application. Please specify RSS 2.0 or ATOM 1.0 "
                                               "type Feed that may include PodCast media information.");
    server_->Route("/page", HttpResponse::Ok("<html/>", "text/html"));
    server_->Route("/text", HttpResponse::Ok("nothing", "text/plain"));
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/page"));
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().prompt, unsupported);
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbInformation);
    Proceed(dialog, Url("/text"));
    ASSERT_EQ(boxes_->Count(), 2);
    EXPECT_EQ(boxes_->Last().prompt, "Feed data returned by specified URL is not in a valid format. Please check URL "
                                     "and try again ...");
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbExclamation);
}

TEST_F(FeedDialog, ABlankAddressAsksForOneWithoutARequest) {
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, "   ");
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().title, "Feed URL?");
    EXPECT_EQ(boxes_->Last().prompt, "Please specify Feed URL.");
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbExclamation);
    EXPECT_EQ(server_->Requests().size(), 0);
    EXPECT_EQ(dialog.Phase(), "proceed");
    // The caption still has the space it was loaded with. A check that went out and failed leaves
    // "Proceed..." without it, so this also shows that none was started.
    EXPECT_EQ(dialog.btnOK()->text(), "Proceed ...");
}

// Three ways an address can be unusable: a scheme other than HTTP, no scheme, and no host. They
// end in the error box named after the function, not in one of the refusals for bad feed data.
// Only the fixed start of the prompt is compared.
TEST_F(FeedDialog, AnAddressTheRequestRefusesShowsTheCheckFeedErrorBox) {
    for (const char* url : {"ftp://example.org/feed.xml", "feeds.example.org/rss", "http://"}) {
        SCOPED_TRACE(url);
        boxes_->Clear();
        frmAddFeed& dialog = OpenToAdd();
        Proceed(dialog, url);
        ASSERT_EQ(boxes_->Count(), 1);
        EXPECT_EQ(boxes_->Last().title, "CheckFeed Function");
        EXPECT_TRUE(boxes_->Last().prompt.startsWith("Error on Line 0\r\n\r\n")) << boxes_->Last().prompt.toStdString();
        EXPECT_EQ(boxes_->Last().Icon(), platform::vbCritical);
        EXPECT_EQ(dialog.TypeOfFeed(), -1);
        EXPECT_EQ(dialog.Phase(), "proceed");
    }
}

TEST_F(FeedDialog, AServerThatNeverAnswersEndsInATimeOut) {
    frmAddFeed& dialog = OpenToAdd();
    QString captionWhileWaiting;
    // Starts as true so that the test fails if the callback never runs; with false the later check
    // would pass without the dialog having been looked at.
    bool inputsWhileWaiting = true;
    // Never answered. Once the dialog has been seen waiting, its time-out comes at once
    // instead of after the whole time.
    HttpResponse silent = HttpResponse::Ok(kRss);
    silent.held = true;
    // Runs when the server has received the request, while Proceed is still waiting below. The
    // locals it captures by reference are alive for that whole time.
    silent.whenRequested = [&] {
        captionWhileWaiting = dialog.btnOK()->text();
        inputsWhileWaiting =
            dialog.btnOK()->isEnabled() || dialog.btnCancel()->isEnabled() || dialog.txtURL()->isEnabled();
        const platform::Control* control = dialog.FindControl("tmrTimeout");
        // A failing ASSERT leaves only this lambda, not the test. The check would then go on
        // waiting until its ordinary time-out.
        ASSERT_NE(control, nullptr);
        auto* timeout = qobject_cast<QTimer*>(control->object);
        ASSERT_NE(timeout, nullptr);
        // Must be tested before the restart, because start(0) also starts a stopped timer. Without
        // this line a dialog that never set its time-out would pass.
        ASSERT_TRUE(timeout->isActive());
        timeout->start(0);
    };
    server_->Route("/slow", silent);
    Proceed(dialog, Url("/slow"));
    EXPECT_EQ(captionWhileWaiting, "Validating...");
    EXPECT_FALSE(inputsWhileWaiting);
    ASSERT_EQ(boxes_->Count(), 1);
    EXPECT_EQ(boxes_->Last().title, "Timeout Error!");
    EXPECT_EQ(boxes_->Last().prompt, "Server did not respond in timely manner. Application failed to access Feed data. "
                                     "Server may be down right now, please try again later.");
    EXPECT_EQ(boxes_->Last().Buttons(), platform::vbOKOnly);
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbInformation);
    EXPECT_EQ(dialog.Phase(), "proceed");
    EXPECT_EQ(dialog.btnOK()->text(), "Proceed...");
    EXPECT_FALSE(QFileInfo::exists(File("Debug.xml")));
}

// The answers are used in order: Retry makes the dialog try once more, which is refused again and
// brings the second box, and Cancel ends the check there. One box would mean that Retry did
// nothing.
TEST_F(FeedDialog, ARefusedConnectionIsExplainedWithRetry) {
    const testing_support::RefusedPort refused;
    boxes_->Answer(platform::vbRetry);
    boxes_->Answer(platform::vbCancel);
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, QStringLiteral("http://127.0.0.1:%1/feed").arg(refused.Port()));
    ASSERT_EQ(BoxTitles(), QStringList({"Connection Failed!", "Connection Failed!"}));
    EXPECT_TRUE(boxes_->Last().prompt.startsWith("Application failed to connect to the Feed server.\r\n\r\n"));
    // The prompt must be longer than its fixed start, so some explanation follows it. Its wording
    // is left open.
    EXPECT_GT(boxes_->Last().prompt.size(),
              QString("Application failed to connect to the Feed server.\r\n\r\n").size());
    EXPECT_EQ(boxes_->Last().Buttons(), platform::vbRetryCancel);
    EXPECT_EQ(dialog.TypeOfFeed(), -1);
    EXPECT_EQ(dialog.Phase(), "proceed");
}

TEST_F(FeedDialog, WithoutAConnectionRetryWaitsForOne) {
    server_->Route("/rss", HttpResponse::Ok(kRss));
    int probes = 0;
    bool online = false;
    // The probe reports no connection although the test server can be reached. That no request
    // arrives shows that the dialog asks the probe before it goes to the server.
    platform::SetConnectionProbe([&] {
        ++probes;
        return online;
    });
    boxes_->Answer(platform::vbCancel);
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/rss"));
    ASSERT_EQ(BoxTitles(), QStringList({"Failed to access Internet!"}));
    EXPECT_EQ(boxes_->Last().Buttons(), platform::vbRetryCancel);
    EXPECT_EQ(boxes_->Last().Icon(), platform::vbInformation);
    EXPECT_EQ(server_->Requests().size(), 0);
    EXPECT_EQ(dialog.Phase(), "proceed");

    // Connected again while the box was open: Retry goes on with the check.
    boxes_->Clear();
    // The answer is a function, so it runs only when the box is already up. The connection thus
    // returns after the probe has failed and before Retry is handled.
    boxes_->Answer([&](const platform::MsgBoxRequest&) {
        online = true;
        return platform::vbRetry;
    });
    Proceed(dialog, Url("/rss"));
    EXPECT_EQ(BoxTitles(), QStringList({"Failed to access Internet!"}));
    EXPECT_EQ(dialog.TypeOfFeed(), 0);
    EXPECT_EQ(server_->Requests().size(), 1);
    // One probe for the cancelled check, one that brings up the second box, and one after Retry
    // that succeeds.
    EXPECT_GE(probes, 3);
}

TEST_F(FeedDialog, ClosingTheDialogWhileItWaitsEndsTheCheckAndSavesNothing) {
    frmAddFeed& dialog = OpenToAdd("News");
    // Never answered: the dialog closes while the check waits (the time-out is a hang guard).
    HttpResponse silent = HttpResponse::Ok(kRss);
    silent.held = true;
    silent.whenRequested = [&] { dialog.Window()->close(); };
    server_->Route("/slow", silent);
    // Returns although the server never answers, because closing the window ends the wait. If it
    // did not, this call would last until the hang guard.
    Proceed(dialog, Url("/slow"));
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_FALSE(dialog.Checking());
    // A check ended by closing is not a failure to report: neither the time-out nor the connection
    // box may appear.
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(File("Debug.xml")));
    EXPECT_EQ(Database(), subscriptions::kDatabase);

    // The next showing works as ever.
    server_->Route("/rss", HttpResponse::Ok(kRss));
    // This is the same instance as above, so anything the abandoned check left behind would show
    // up here.
    frmAddFeed& again = OpenToAdd("News");
    Proceed(again, Url("/rss"));
    EXPECT_EQ(again.Phase(), "ok");
    EXPECT_EQ(boxes_->Count(), 0);
}

// ---- Phases and layout -----------------------------------------------------------------

TEST_F(FeedDialog, TheCollapsedLayoutOpensToTheFullOneAfterASuccessfulCheck) {
    server_->Route("/rss", HttpResponse::Ok(kRss));
    frmAddFeed& dialog = OpenToAdd("Tech");
    Settle();
    EXPECT_EQ(dialog.Caption(), "Add New Feed ...");
    EXPECT_EQ(dialog.btnOK()->text(), "Proceed ...");
    EXPECT_FALSE(dialog.txtChannel()->isVisible());
    EXPECT_FALSE(dialog.cmbCategories()->isVisible());
    EXPECT_TRUE(dialog.txtURL()->isVisible());
    // At 96 dots per inch a pixel is 15 twips, so 1605 is 107 pixels and the 4170 below is 278.
    // This height is that of the window without its frame.
    EXPECT_EQ(dialog.Window()->height(), Twips::ToPixelsY(1605));
    // The category is already filled in while its box is hidden, ready for when the layout opens.
    EXPECT_EQ(dialog.cmbCategories()->currentText(), "Tech");

    Proceed(dialog, Url("/rss"));
    EXPECT_TRUE(dialog.txtChannel()->isVisible());
    EXPECT_TRUE(dialog.cmbCategories()->isVisible());
    EXPECT_EQ(dialog.Window()->frameGeometry().height(), Twips::ToPixelsY(4170));
    // The line above measures with the frame, so the growth is checked once more without it, in
    // the same measure as the collapsed height.
    EXPECT_GT(dialog.Window()->height(), Twips::ToPixelsY(1605));

    // Cancel saves nothing; the next showing starts collapsed again.
    QTest::mouseClick(dialog.btnCancel(), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Database(), subscriptions::kDatabase);
    // The result can be dropped, since dialog already refers to the shared instance. The address
    // checked before must be gone after this load.
    OpenToAdd();
    Settle();
    EXPECT_EQ(dialog.Phase(), "proceed");
    EXPECT_EQ(dialog.btnOK()->text(), "Proceed ...");
    EXPECT_FALSE(dialog.txtChannel()->isVisible());
    EXPECT_TRUE(dialog.txtURL()->isEnabled());
    EXPECT_EQ(dialog.txtURL()->text(), "");
}

TEST_F(FeedDialog, TheCategoryBoxCompletesTypedNames) {
    server_->Route("/rss", HttpResponse::Ok(kRss));
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/rss"));
    QComboBox* box = dialog.cmbCategories();
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), "");
    box->setFocus();
    // The keys go to whichever widget has the focus, as they would from a keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T);
    EXPECT_EQ(box->currentText(), "Tech");
    // Only the completed part is selected, so the next key replaces it and keeps the T: with X,
    // "T" and "ech" become "Tx" and not "Techx".
    EXPECT_EQ(box->lineEdit()->selectedText(), "ech");
    // A name not in the list can be typed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    EXPECT_EQ(box->currentText(), "Tx");
    // Escape is used up by the box, which empties its text. It must not get through to the dialog
    // and close it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(box->currentText(), "");
    EXPECT_TRUE(dialog.IsLoaded());
}

// ---- Saving -------------------------------------------------------------------------------

TEST_F(FeedDialog, SavingANewFeedCreatesATypedCategoryFirst) {
    server_->Route("/pod", HttpResponse::Ok(kPodcast));
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/pod"));
    ASSERT_EQ(dialog.Phase(), "ok");
    // Differs from the checked title "Talk Talk", so the stored name can only have come from the
    // box.
    dialog.txtChannel()->setText("My Talks");
    dialog.cmbCategories()->setEditText("Audio");
    QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_FALSE(dialog.IsLoaded());

    const QByteArray db = Database();
    // The category is immediately followed by the feed, so the new category was stored first and
    // the feed went into it. Type 2 is the result of the check carried over to the save.
    const QByteArray added = "<category name=\"Audio\"><feed name=\"My Talks\" type=\"2\" id=\"";
    const qsizetype at = db.indexOf(added);
    ASSERT_GE(at, 0) << db.toStdString();
    // A GUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens.
    const QString id = QString::fromUtf8(db.mid(at + added.size(), 36));
    EXPECT_TRUE(mUtil::IsGuidText(id)) << id.toStdString();
    // Everything after the id has to match up to the end of the file, so the new category comes
    // last and holds this one feed.
    EXPECT_TRUE(db.endsWith("\">" + Url("/pod").toUtf8() + "</feed></category></categories>"));
    // The tree shows the new feed in its new category.
    const TreeNode feed = Node(id);
    ASSERT_TRUE(feed);
    EXPECT_EQ(Tree().Text(Tree().Parent(feed)), "Audio");
    // The picture goes with the feed's type: the edited feed further down also shows 5 once it has
    // become type 2.
    EXPECT_EQ(Tree().Image(feed), 5);
    EXPECT_EQ(Tree().Tag(feed), Url("/pod"));
    EXPECT_EQ(Tree().SelectedNode(), feed);
}

// Typing "tech" must find "Tech". The count stays at 3, and the new feed stands right behind the
// one that was already in that category.
TEST_F(FeedDialog, ACategoryTypedInOtherCaseIsTheExistingOne) {
    server_->Route("/atom", HttpResponse::Ok(kAtom));
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/atom"));
    dialog.cmbCategories()->setEditText("tech");
    dialog.btnOK_Click();
    Settle();
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_EQ(Database().count("<category "), 3);
    EXPECT_TRUE(Database().contains("http://gadgets.example/pod</feed><feed name=\"Atom Times\" type=\"1\""));
}

// Spaces count as blank. The dialog stays in the "ok" phase, so the user can give a name and save
// without a second check.
TEST_F(FeedDialog, ABlankCategoryIsAskedForAndNothingIsSaved) {
    server_->Route("/rss", HttpResponse::Ok(kRss));
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/rss"));
    dialog.cmbCategories()->setEditText("  ");
    dialog.btnOK_Click();
    ASSERT_EQ(BoxTitles(), QStringList({"Category Name?"}));
    EXPECT_TRUE(dialog.IsLoaded());
    EXPECT_EQ(dialog.Phase(), "ok");
    EXPECT_EQ(Database(), subscriptions::kDatabase);
}

// Two boxes come up, first the one from adding the category and then the dialog's own advice. The
// category is created before the feed, so this failure stops the save before anything is stored.
TEST_F(FeedDialog, ACategoryThatCannotBeCreatedKeepsTheDialogOpen) {
    server_->Route("/rss", HttpResponse::Ok(kRss));
    frmAddFeed& dialog = OpenToAdd();
    Proceed(dialog, Url("/rss"));
    dialog.cmbCategories()->setEditText("Audio");
    {
        // Writing is refused only inside this block, so it works again before the results are
        // read.
        testing_support::RefuseWrites full;
        dialog.btnOK_Click();
    }
    ASSERT_EQ(BoxTitles(), QStringList({"AddCategory Function", "Failed to Create Category!"}));
    EXPECT_EQ(boxes_->Last().prompt, "Application failed to create specified Category. Please try some other Category "
                                     "name or choose from existing ones.");
    EXPECT_TRUE(dialog.IsLoaded());
    EXPECT_EQ(dialog.Phase(), "ok");
    EXPECT_EQ(Database(), subscriptions::kDatabase);
}

TEST_F(FeedDialog, EditingAFeedReChecksItAndKeepsItsCategory) {
    server_->Route("/daily", HttpResponse::Ok(kPodcast));
    // The stored address is pointed at the test server before the categories are loaded again and
    // the feed is selected, so the dialog opens with an address this test can answer. A podcast is
    // served there to make a change of type visible.
    Write("feeds.fdb",
          QByteArray(subscriptions::kDatabase).replace("http://daily.example/rss", Url("/daily").toUtf8()));
    frmMain& main = frmMain::Default();
    frmOptionBar::Default().LoadCategories();
    Select(Node(kDaily));

    frmAddFeed& dialog = frmAddFeed::Default();
    QString caption, category, channel, url, checkedName;
    // True at first, so that the test fails if the dialog is never shown and the steps below do
    // not run.
    bool categoryEnabled = true;
    // The menu command keeps running while the dialog is open, so the steps have to be handed over
    // beforehand. The first btnOK_Click returns only when the check has ended, which is why the
    // name can be read at once and the second call saves.
    const auto answer = WhenShown(dialog, [&] {
        caption = dialog.Caption();
        category = dialog.cmbCategories()->currentText();
        categoryEnabled = dialog.cmbCategories()->isEnabled();
        channel = dialog.txtChannel()->text();
        url = dialog.txtURL()->text();
        dialog.btnOK_Click();  // the check
        checkedName = dialog.txtChannel()->text();
        dialog.txtChannel()->setText("Morning Talk");
        dialog.btnOK_Click();  // the save
    });
    main.MenuItem("mnuFeedsEdit")->trigger();
    Settle();

    EXPECT_EQ(caption, "Edit Feed Details ...");
    EXPECT_EQ(category, "News");
    // An edited feed cannot be moved to another category here, so the box only shows where it
    // belongs.
    EXPECT_FALSE(categoryEnabled);
    EXPECT_EQ(channel, "Daily");
    EXPECT_EQ(url, Url("/daily"));
    // The check put the channel's title over the stored name "Daily". What is typed after the
    // check is what gets saved.
    EXPECT_EQ(checkedName, "Talk Talk");
    EXPECT_EQ(boxes_->Count(), 0);
    EXPECT_FALSE(dialog.IsLoaded());
    // Rewritten in place: same category, place and id; the new name and type.
    EXPECT_TRUE(
        Database().startsWith("<categories><category name=\"News\"><feed name=\"Morning Talk\" type=\"2\" id=\"" +
                              kDaily.toUtf8() + "\">" + Url("/daily").toUtf8() + "</feed><feed name=\"Atom One\""));
    EXPECT_EQ(Tree().Text(Node(kDaily)), "Morning Talk");
    EXPECT_EQ(Tree().Image(Node(kDaily)), 5);
}

TEST_F(FeedDialog, LabelsAreTranslatedAndFitInEveryLanguage) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    server_->Route("/rss", HttpResponse::Ok(kRss));
    QString text;
    ASSERT_TRUE(LanguageFile::Read(File("Localization.txt"), text));
    for (const QString& language : LanguageFile::LanguageNames(text)) {
        SCOPED_TRACE(language.toStdString());
        QStringList items;
        ASSERT_TRUE(LanguageFile::FindItems(text, language, items));
        // Set before the dialog is loaded, because the labels take their texts while loading. The
        // Unload at the end of the round makes the next language take effect.
        modLanguages::SetCurrentLanguage(language);
        frmAddFeed& dialog = OpenToAdd("News");
        Proceed(dialog, Url("/rss"));
        for (const char* name : {"lblInfo0", "lblInfo1", "lblInfo2"}) {
            // The key is built from the control's name in capitals: lblInfo0 is looked up as
            // FRMADDFEED_LBLINFO0.
            QString expected;
            LanguageFile::FindItem(items, QStringLiteral("FRMADDFEED_") + QString::fromLatin1(name).toUpper(),
                                   expected);
            auto* label = qobject_cast<QLabel*>(dialog.FindControl(name)->object);
            EXPECT_EQ(label->text(), expected);
            // A label narrower than its size hint would cut off its text, which is how a long
            // translation would show.
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
        // The captions the dialog sets itself are fixed.
        EXPECT_EQ(dialog.Caption(), "Add New Feed ...");
        EXPECT_EQ(dialog.btnOK()->text(), "OK");
        for (QPushButton* b : {dialog.btnOK(), dialog.btnCancel()}) EXPECT_GE(b->width(), b->sizeHint().width());
        dialog.Unload();
        Settle();
    }
}

}  // namespace
