// The send dialog over a real SMTP server on 127.0.0.1: the body it builds from
// "email.tpl", what the user sees while and after a send (buttons, status bar, boxes),
// the offline refusal, and closing the window in the middle of a send.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/LanguageFile.h"
#include "core/modLanguages.h"
#include "core/platform/MsgBox.h"
#include "shell/SmtpMail.h"
#include "shell/frmSendEmail.h"
#include "tests/shell/SmtpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using smtp_testing::Lf;
using smtp_testing::LoginServer;
using smtp_testing::MailProgramScope;
using smtp_testing::SmtpTestServer;
using smtp_testing::StartServer;
using testing_support::MsgBoxRecorder;

namespace {

// The tests compare this text character for character, so a change to the wording, quotes or
// spacing of the dialog's footer has to be made here too. It carries no line end of its own: the
// CR LF before it comes from BuildBody.
const QString kFooter = QStringLiteral(
    "<p><font face='Verdana' size='1' color='#666666'><center>:: <u>Disclaimer</u> :: <br>This Email is manually sent "
    "using Pellamy. In case of dispute, please contact Sender directly.</center></font></p><hr size='1' color='#666666'>");

// BuildBody is called directly here, with no window, settings or server. The template holds
// [[title]] twice, to show that repeated placeholders are all filled, and [[app]], which is not
// one of BuildBody's and has to stay as it is.
TEST(SendEmailBody, PlaceholdersAreReplacedAndTheFooterAppended) {
    const QString tpl =
        QStringLiteral("<b>[[from_name]]</b>|[[personal_message]]|[[title]]|[[description]]|[[app]]|[[title]]");
    struct Case {
        const char* what;
        QString message;
        // True puts the description in place of [[description]]; false puts "View Online: " there
        // with an anchor that uses the link both as its target and as its visible text.
        bool complete;
        QString expected;
    };
    // A line break in the message becomes CR LF, <br>, CR LF, so "a\r\nb" gives "a\r\n<br>\r\nb":
    // a typed CR LF pair counts as one break, not two. A message of three blanks is treated like
    // an empty one, and both give "- None -".
    const std::vector<Case> cases{
        {"two lines", "First line\nSecond line", true,
         "<b>Ann</b>|First line\r\n<br>\r\nSecond line|T|<p>D</p>|[[app]]|T\r\n" + kFooter},
        {"typed CR LF", "a\r\nb", true, "<b>Ann</b>|a\r\n<br>\r\nb|T|<p>D</p>|[[app]]|T\r\n" + kFooter},
        {"blank message", "   ", true, "<b>Ann</b>|- None -|T|<p>D</p>|[[app]]|T\r\n" + kFooter},
        {"empty message", "", true, "<b>Ann</b>|- None -|T|<p>D</p>|[[app]]|T\r\n" + kFooter},
        {"link only", "Hi", false,
         "<b>Ann</b>|Hi|T|View Online: <a href='https://example.test/a?b=1'>https://example.test/a?b=1</a>|[[app]]|T\r\n" +
             kFooter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            frmSendEmail::BuildBody(tpl, "Ann", c.message, "T", "<p>D</p>", "https://example.test/a?b=1", c.complete),
            c.expected)
            << c.what;
    }
    // A template without placeholders is sent unchanged, followed by the footer.
    EXPECT_EQ(frmSendEmail::BuildBody("plain", "Ann", "x", "T", "D", "L", true), "plain\r\n" + kFooter);
    // Even an empty template gives a body: the CR LF and the footer. The test that removes the
    // template file during an open dialog expects this same result over the wire.
    EXPECT_EQ(frmSendEmail::BuildBody("", "Ann", "x", "T", "D", "L", true), "\r\n" + kFooter);
}

// The tests share the one default dialog. The usual order is to store the settings through scope_,
// call Open, fill the controls, then call btnOK_Click, which comes back only when the send is
// over; that is why results can be checked on the next line. Control and Status read the dialog
// from outside, and WatchClient follows the client during the send.
class SendEmail : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so missing certificates show up as
    // their own error text and not as a failed send. CopyTemplate supplies the "program/email.tpl"
    // that the sends read.
    void SetUp() override {
        ASSERT_TRUE(smtp_testing::TestCertificates().ok) << smtp_testing::TestCertificates().error.toStdString();
        scope_.CopyTemplate();
    }
    // The observer holds a reference to a Watch that lives in the test body and is gone by now.
    // Left in place, it would write to that dead object when a later test makes a client.
    void TearDown() override { frmSendEmail::SetClientObserver(nullptr); }

    // The texts are set before Load, so that the load already finds the channel name that appears
    // in the default subject. The umlaut in the title and the "&" in the link are there on
    // purpose: the send tests expect both to reach the body unchanged.
    frmSendEmail& Open(const QString& channel = QStringLiteral("Tech News")) {
        frmSendEmail& f = frmSendEmail::Default();
        f.SetChannelName(channel);
        f.SetFeedTitle(QString::fromUtf8("Über the title"));
        f.SetItemDescription("<p>The <b>whole</b> description.</p>");
        f.SetItemLink("https://example.test/item?id=7&x=1");
        f.Load();
        return f;
    }
    // Gives null when the dialog has no such control or when it is of another type than T. The
    // callers use the result without a check, so name, index and type must match the dialog. The
    // index picks one of several controls sharing a name, such as optSend 0 and 1; it is left at
    // -1 for the others.
    template <typename T>
    static T* Control(const char* name, int index = -1) {
        const platform::Control* c = frmSendEmail::Default().FindControl(name, index);
        return c ? qobject_cast<T*>(c->object) : nullptr;
    }
    static QString Status() { return Control<QLabel>("ucStatus")->text(); }

    // Watches the dialog's SMTP client: the status bar after each event, the buttons
    // while it sends, and how many final events it raised.
    struct Watch {
        QStringList statusAfterEvents;
        // Counts successes and failures together, so the value 1 shows that a send ended exactly
        // once and did not report both outcomes.
        int finals = 0;
        QString explanation;  // of a failed send
        // This flag and the next start out true and are only ever cleared, so they prove something
        // only if at least one Progress or Status event arrived.
        bool buttonsDisabledDuringSend = true;
        bool sendingDuringSend = true;
    };
    void WatchClient(Watch& watch) {
        // Qt calls directly connected slots in the order they were connected. Status() therefore
        // gives the text set for the current event only if the dialog has connected its own slots
        // before this observer is called.
        frmSendEmail::SetClientObserver([&watch](SmtpMail& mail) {
            // The connections below keep copies of this lambda, which refer to the caller's Watch
            // and not to anything local to WatchClient. The Watch must therefore outlive the sends
            // it observes.
            const auto note = [&watch] {
                watch.statusAfterEvents << Status();
                if (Control<QPushButton>("btnOK")->isEnabled() || Control<QPushButton>("btnCancel")->isEnabled()) {
                    watch.buttonsDisabledDuringSend = false;
                }
                if (!frmSendEmail::Default().IsSending()) watch.sendingDuringSend = false;
            };
            // Naming the client as the context object ends the connections with it, so nothing has
            // to be disconnected by hand.
            QObject::connect(&mail, &SmtpMail::Progress, &mail, note);
            QObject::connect(&mail, &SmtpMail::Status, &mail, note);
            // The final events record the status but leave the two flags alone, because the
            // buttons may rightly be enabled again once the send is over.
            QObject::connect(&mail, &SmtpMail::SendSuccesful, &mail, [&watch] {
                ++watch.finals;
                watch.statusAfterEvents << Status();
            });
            QObject::connect(&mail, &SmtpMail::SendFailed, &mail, [&watch](const QString& why) {
                ++watch.finals;
                watch.statusAfterEvents << Status();
                watch.explanation = why;
            });
        });
    }

    // Members are destroyed in reverse order, so the settings and the folder held here outlive
    // client_.
    MailProgramScope scope_;
    smtp_testing::ClientScope client_;
};

TEST_F(SendEmail, LoadingTranslatesAndSetsTheDefaultSubject) {
    frmSendEmail& f = Open("My \"Feed\"");
    EXPECT_EQ(f.Caption(), "Send Email");
    // Quotes within the channel name are neither escaped nor dropped: My "Feed" is simply put
    // between another pair.
    EXPECT_EQ(Control<QLineEdit>("txtSubject")->text(), "An Article from \"My \"Feed\"\"");
    EXPECT_EQ(Control<QPlainTextEdit>("txtMessage")->toPlainText(),
              "Hello,\n\nI have found an interesting article that you may want to look at, which is attached below.\n");
    EXPECT_TRUE(Control<QRadioButton>("optSend", 0)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("optSend", 1)->isChecked());
    EXPECT_EQ(Status(), "Idle.");
    EXPECT_EQ(Control<QLabel>("lblInfo", 1)->text(), "Seperate Multiple Recipients by semi-colon (;) character.");
}

TEST_F(SendEmail, EveryDeliveredLanguageIsShownAndFits) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), scope_.folder.File("program/Localization.txt"));
    QString file;
    // The expected texts are read straight from the delivered file, so a reworded translation
    // needs no change in this test.
    ASSERT_TRUE(LanguageFile::Read(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), file));
    const QStringList languages = LanguageFile::LanguageNames(file);
    // Without a minimum, an empty list would let the loop run zero times and the test pass.
    ASSERT_GE(languages.size(), 3);
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        QStringList items;
        ASSERT_TRUE(LanguageFile::FindItems(file, language, items));
        const auto item = [&](const char* key) {
            QString text;
            LanguageFile::FindItem(items, key, text);
            return text;
        };
        // Has to come before Open, so that the dialog loads its texts in this language.
        modLanguages::SetCurrentLanguage(language);
        frmSendEmail& f = Open();
        // The children of a hidden window are not visible, and the loop below skips invisible
        // widgets. Without this call no width would be checked at all.
        f.Window()->show();
        EXPECT_EQ(f.Caption(), item("CAPTION_FRMSENDEMAIL"));
        EXPECT_EQ(Control<QLabel>("lblInfo", 3)->text(), item("FRMSENDEMAIL_LBLINFO3"));
        EXPECT_EQ(Control<QRadioButton>("optSend", 1)->text(), item("FRMSENDEMAIL_OPTSEND1"));
        EXPECT_EQ(Control<QPushButton>("btnCancel")->text(), item("FRMSENDEMAIL_BTNCANCEL"));
        // Every caption has the room it asks for.
        for (QWidget* w : f.Window()->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(w);
            // Looks at visible buttons, radio buttons included, and at labels that do not wrap. A
            // wrapping label is left out because it can take more height instead of more width.
            if (!(qobject_cast<QAbstractButton*>(w) || (label && !label->wordWrap())) || !w->isVisible()) continue;
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
            EXPECT_GE(w->width(), w->sizeHint().width()) << w->metaObject()->className();
        }
        // The dialog is the same object for each language, so it has to be unloaded before the
        // next Open can load it afresh.
        f.Unload();
        MailProgramScope::Settle();
    }
}

TEST_F(SendEmail, SendsTheItemToEveryRecipientAndSaysSo) {
    auto server = StartServer(LoginServer());
    scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 1, "ann", "s3cret",
                         QString::fromUtf8("Änne Müller"), "ann@example.test");
    frmSendEmail& f = Open();
    // The blanks around the addresses and the semicolon at the end are deliberate: the server must
    // receive exactly two trimmed recipients, and no empty third one.
    Control<QLineEdit>("txtTo")->setText(" bob@example.test; carol@example.test ;");
    Control<QLineEdit>("txtSubject")->setText(QString::fromUtf8("Schau mal: „Über“"));
    Control<QPlainTextEdit>("txtMessage")->setPlainText("Hi Bob,\nlook at this.");
    Watch watch;
    WatchClient(watch);
    // Has to exist before the click, because the result box comes up while btnOK_Click is still
    // running.
    MsgBoxRecorder boxes;

    f.btnOK_Click();

    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Email Successfully Sent!");
    EXPECT_EQ(boxes.Last().title, "Done!");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbInformation);
    EXPECT_EQ(watch.finals, 1);
    EXPECT_TRUE(watch.buttonsDisabledDuringSend);
    EXPECT_TRUE(watch.sendingDuringSend);
    EXPECT_TRUE(watch.statusAfterEvents.contains("Sending ... (100%)"))
        << watch.statusAfterEvents.join(" | ").toStdString();
    EXPECT_TRUE(watch.statusAfterEvents.contains("Logging in ..."));
    EXPECT_EQ(watch.statusAfterEvents.last(), "Idle.");
    EXPECT_EQ(Status(), "Idle.");
    EXPECT_FALSE(f.IsSending());
    EXPECT_TRUE(Control<QPushButton>("btnOK")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnCancel")->isEnabled());
    // After a success the cursor is back in the recipient field with the whole text selected, so
    // typing the next address replaces the old ones.
    EXPECT_EQ(f.Window()->focusWidget(), Control<QLineEdit>("txtTo"));
    EXPECT_EQ(Control<QLineEdit>("txtTo")->selectedText(), Control<QLineEdit>("txtTo")->text());
    EXPECT_TRUE(f.IsLoaded());  // the dialog stays open

    ASSERT_EQ(server->Messages().size(), 1);
    const QJsonObject m = server->Messages().first();
    EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray({"bob@example.test", "carol@example.test"}));
    EXPECT_EQ(m["from_name"].toString(), QString::fromUtf8("Änne Müller"));
    EXPECT_EQ(m["subject"].toString(), QString::fromUtf8("Schau mal: „Über“"));
    // BuildBody writes CR LF, while the texts expected below use a bare LF; Lf brings the received
    // body to that form.
    const QString body = Lf(m["body"].toString());
    EXPECT_TRUE(body.contains(QString::fromUtf8("<strong>Änne Müller</strong>"))) << body.toStdString();
    EXPECT_TRUE(body.contains("Hi Bob,\n<br>\nlook at this."));
    EXPECT_TRUE(body.contains(QString::fromUtf8(">Über the title</h1>")));
    EXPECT_TRUE(body.contains("<div><p>The <b>whole</b> description.</p></div>"));
    EXPECT_FALSE(body.contains("View Online"));
    // BuildBody leaves placeholders it does not know in the text, so this would catch one in the
    // delivered template that nothing fills.
    EXPECT_FALSE(body.contains("[["));
    // The line end after the footer is not BuildBody's, whose result stops at the footer itself.
    EXPECT_TRUE(body.endsWith("\n" + kFooter + "\n")) << body.right(300).toStdString();
}

TEST_F(SendEmail, ABlankMessageAndTheLinkAloneArriveAsChosen) {
    auto server = StartServer(SmtpTestServer::Options{});
    scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 0, "", "", "Ann", "ann@example.test");
    frmSendEmail& f = Open();
    Control<QLineEdit>("txtTo")->setText("bob@example.test");
    Control<QPlainTextEdit>("txtMessage")->setPlainText("   ");
    Control<QRadioButton>("optSend", 1)->setChecked(true);
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Email Successfully Sent!");
    ASSERT_EQ(server->Messages().size(), 1);
    const QString body = Lf(server->Messages().first()["body"].toString());
    EXPECT_TRUE(body.contains("- None -"));
    EXPECT_TRUE(body.contains(
        "View Online: <a href='https://example.test/item?id=7&x=1'>https://example.test/item?id=7&x=1</a>"));
    // The word stands in the item description that Open sets, so its absence shows that the link
    // replaced the description and was not added to it.
    EXPECT_FALSE(body.contains("whole"));
    EXPECT_EQ(server->Messages().first()["subject"].toString(), "An Article from \"Tech News\"");
}

TEST_F(SendEmail, ATemplateRemovedWhileTheDialogIsOpenSendsTheFooterAndIsNotRecreated) {
    auto server = StartServer(SmtpTestServer::Options{});
    scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 0, "", "", "Ann", "ann@example.test");
    frmSendEmail& f = Open();
    Control<QLineEdit>("txtTo")->setText("bob@example.test");
    // Removed after the load but before the click. As the body then holds no template text, the
    // file must be read at the time of sending and not when the dialog opens.
    ASSERT_TRUE(QFile::remove(scope_.folder.File("program/email.tpl")));
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Email Successfully Sent!");
    ASSERT_EQ(server->Messages().size(), 1);
    EXPECT_EQ(Lf(server->Messages().first()["body"].toString()), "\n" + kFooter + "\n");
    EXPECT_FALSE(QFile::exists(scope_.folder.File("program/email.tpl")));
}

TEST_F(SendEmail, AFailedSendShowsTheExplanationAndTheErrorStatus) {
    struct Case {
        const char* what;
        QString port;
        QString password;
        QString explanationStart;
    };
    // One server serves the whole table, but only the first case uses its port. The other ports
    // are unusable, which lets the last check cover all cases at once.
    auto server = StartServer(LoginServer());
    // The bad ports fail in different ways: 70000 is a number above 65535, "25x" has a letter
    // after its digits, and the twenty nines do not fit even a 64-bit integer. All must give the
    // same explanation.
    const std::vector<Case> cases{
        {"login refused", QString::number(server->Port()), "wrong",
         "The SMTP server refused the user name or password."},
        {"port out of range", "70000", "s3cret", "The SMTP port is not a number from 1 to 65535."},
        {"port not a number", "25x", "s3cret", "The SMTP port is not a number from 1 to 65535."},
        {"port too long", "99999999999999999999", "s3cret", "The SMTP port is not a number from 1 to 65535."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scope_.StoreSettings("127.0.0.1", c.port, 1, "ann", c.password, "Ann", "ann@example.test");
        frmSendEmail& f = Open();
        Control<QLineEdit>("txtTo")->setText("bob@example.test");
        Watch watch;
        // Set again for each case, because the former observer refers to the Watch of the case
        // before, which no longer exists.
        WatchClient(watch);
        MsgBoxRecorder boxes;
        f.btnOK_Click();
        ASSERT_EQ(boxes.Count(), 1);
        const QString prefix = "Failed to Send Email due to following error: \r\n\r\n";
        // Only the beginning is compared, since a refusal can be followed by the server's own
        // answer, as in the refused recipient test.
        EXPECT_TRUE(boxes.Last().prompt.startsWith(prefix + c.explanationStart)) << boxes.Last().prompt.toStdString();
        EXPECT_EQ(boxes.Last().style, platform::vbOKOnly);  // no icon
        EXPECT_EQ(boxes.Last().title, "");                  // the application's title
        // Holds for the bad ports as well, so these are turned down by the client through its
        // normal failure event and not by the dialog beforehand.
        EXPECT_EQ(watch.finals, 1);
        EXPECT_EQ(Status(), "Error: Failed to send Email!");
        EXPECT_TRUE(Control<QPushButton>("btnOK")->isEnabled());
        EXPECT_TRUE(f.IsLoaded());
        f.Unload();
    }
    EXPECT_TRUE(server->Messages().isEmpty());
}

// The box gives the server's own refusal: here the 101st of 1,000 recipients.
TEST_F(SendEmail, ARefusedRecipientIsReportedWithTheServersReply) {
    SmtpTestServer::Options o;
    o.refuseStep = "RCPT";
    o.refuseReply = "452 4.5.3 Too many recipients";
    o.refuseFrom = 101;
    auto server = StartServer(o);
    scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 0, "", "", "Ann", "ann@example.test");
    frmSendEmail& f = Open();
    QStringList many;
    for (int i = 1; i <= 1000; ++i) many << QStringLiteral("reader%1@example.test").arg(i);
    Control<QLineEdit>("txtTo")->setText(many.join("; "));
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt,
              "Failed to Send Email due to following error: \r\n\r\nThe SMTP server refused the message "
              "(RCPT failed: 452). The server answered: 452 4.5.3 Too many recipients");
    EXPECT_EQ(Status(), "Error: Failed to send Email!");
    // One refused recipient stops the whole message: the 100 accepted before it get nothing
    // either.
    EXPECT_TRUE(server->Messages().isEmpty());
}

// A server that falls silent keeps the dialog sending for the answer limit, once; one
// that does not answer the QUIT after confirming the message has sent it.
TEST_F(SendEmail, AServerFallingSilentIsGivenUpAtTheAnswerLimit) {
    constexpr int kAnswerMs = 3000;
    // The middle value is the answer limit under test. The other two are longer, so that in a
    // stalled step the 3000 ms run out first.
    SmtpMail::SetTimeouts({5000, kAnswerMs, 20000});
    struct Case {
        const char* step;
        QString box;
    };
    const Case cases[] = {
        {"MAIL", "Failed to Send Email due to following error: \r\n\r\nThe SMTP server 127.0.0.1:%1 did not answer in "
                 "time; the message was not sent."},
        {"QUIT", "Email Successfully Sent!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Made anew for each case, so that limits passed in the case before are not counted.
        smtp_testing::PassedLimits limits;
        SmtpTestServer::Options o;
        o.stallAt = c.step;
        auto server = StartServer(o);
        scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 0, "", "", "Ann", "ann@example.test");
        frmSendEmail& f = Open();
        Control<QLineEdit>("txtTo")->setText("bob@example.test");
        // The limits seen passing when the box came and when the client hung up, which it
        // does while the box is up (the dialog keeps it until then); and whether it had hung
        // up when the box came.
        QElapsedTimer clock;
        // Stays at -1 if no box comes, which can't be mistaken for a time that reached the limit.
        qint64 boxAt = -1;
        QStringList passedAtBox;
        QStringList passedAtHangUp;
        bool hungUpAtBox = false;
        MsgBoxRecorder boxes;
        // Runs inside btnOK_Click while the box is up. Waiting here for the hang-up is like a user
        // who leaves the box open, and shows that the client still finishes its work meanwhile.
        boxes.Answer([&](const platform::MsgBoxRequest&) {
            boxAt = clock.elapsed();
            passedAtBox = limits.All();
            // Must be read before the wait on the next line, after which the event is there in
            // both cases.
            hungUpAtBox = server->Events().contains("DISCONNECT");
            EXPECT_TRUE(server->WaitForEvent("DISCONNECT"));
            passedAtHangUp = limits.All();
            return platform::vbOK;
        });
        // Started right before the click, so that the time spent opening the dialog does not count
        // towards the limit.
        clock.start();
        f.btnOK_Click();
        ASSERT_EQ(boxes.Count(), 1);
        // The text for MAIL has a %1 for the port. The one for QUIT has none, and arg then returns
        // it unchanged.
        EXPECT_EQ(boxes.Last().prompt, c.box.arg(server->Port()));
        // Shows that the server really stalled at the step meant, and that the result did not come
        // from some other failure.
        EXPECT_TRUE(server->WaitForEvent(QStringLiteral("STALL %1").arg(c.step)));
        if (c.box.startsWith("Email")) {
            // Told before the unanswered QUIT is given up.
            EXPECT_EQ(passedAtBox, QStringList());
            EXPECT_FALSE(hungUpAtBox);
            EXPECT_EQ(server->Messages().size(), 1);
        } else {
            // The limit is waited for (no delay makes a send end sooner) ...
            EXPECT_GE(boxAt, kAnswerMs - 50);
            // ... and the box follows that one limit.
            EXPECT_EQ(passedAtBox, QStringList{c.step});
        }
        // The client hangs up once the answer limit has passed, and does not wait as long
        // again for the answer to QUIT.
        EXPECT_EQ(passedAtHangUp, QStringList{c.step});
        f.Unload();
        MailProgramScope::Settle();
    }
}

TEST_F(SendEmail, OfflineNothingIsSentAndTheButtonsStayEnabled) {
    // The server is running and reachable, so an empty event list at the end means that the dialog
    // did not try to connect, not that it could not.
    auto server = StartServer(SmtpTestServer::Options{});
    scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 0, "", "", "Ann", "ann@example.test");
    scope_.connected = false;
    frmSendEmail& f = Open();
    Control<QLineEdit>("txtTo")->setText("bob@example.test");
    Watch watch;
    WatchClient(watch);
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Working Offline?");
    EXPECT_EQ(boxes.Last().prompt, "Application faled to access Internet connection on this machine. Please make sure "
                                   "you're connected to Internet and try again ...");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
    EXPECT_TRUE(watch.statusAfterEvents.isEmpty());  // no client was made
    EXPECT_EQ(Status(), "Idle.");
    EXPECT_TRUE(Control<QPushButton>("btnOK")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnCancel")->isEnabled());
    MailProgramScope::Settle();
    EXPECT_TRUE(server->Events().isEmpty());
}

TEST_F(SendEmail, ClosingTheWindowMidSendCancelsItAndCloses) {
    SmtpTestServer::Options o;
    // The server takes the connection but does not carry the send on, so it is still under way
    // when the window is closed.
    o.stall = true;
    auto server = StartServer(o);
    scope_.StoreSettings("127.0.0.1", QString::number(server->Port()), 0, "", "", "Ann", "ann@example.test");
    frmSendEmail& f = Open();
    f.Window()->show();
    Control<QLineEdit>("txtTo")->setText("bob@example.test");
    Watch watch;
    WatchClient(watch);
    bool escapeIgnored = false;
    bool closedWhileSending = false;
    QString statusAtClose;
    // Once the server has the connection: Escape (the disabled Cancel) does nothing,
    // then the window's close box is used.
    QTimer poll;
    // btnOK_Click does not return during the send, so the closing has to come from a timer that
    // fires while the dialog waits.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The second condition keeps a later tick from closing the window again.
        if (!server->Events().contains("CONNECT") || closedWhileSending) return;
        QWidget* w = f.Window();
        // Calls the slot that QDialog runs for Escape, by name because the window is held as a
        // QWidget. No key event is needed, so the test does not depend on keyboard focus.
        QMetaObject::invokeMethod(w, "reject");
        escapeIgnored = f.IsLoaded() && f.IsSending();
        statusAtClose = Status();
        // Read before close(), since the close itself ends the send.
        closedWhileSending = f.IsSending();
        w->close();
    });
    poll.start(20);
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    poll.stop();

    EXPECT_TRUE(closedWhileSending);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_TRUE(watch.buttonsDisabledDuringSend);
    // The cancelled send still raises one final event, so code waiting for the end of a send is
    // released in this case too.
    EXPECT_EQ(watch.finals, 1);
    // The close ended the send, not a limit.
    EXPECT_EQ(watch.explanation, "The send was cancelled; the message was not sent.");
    ASSERT_FALSE(watch.statusAfterEvents.isEmpty());
    EXPECT_EQ(watch.statusAfterEvents.last(), "Error: Failed to send Email!");
    EXPECT_EQ(boxes.Count(), 0);  // the user asked for it; nothing to report
    EXPECT_FALSE(f.IsLoaded());
    EXPECT_FALSE(f.IsSending());
    EXPECT_TRUE(server->Messages().isEmpty());
}

}  // namespace
