// The e-mail settings dialog on real widgets offscreen: what it loads, the order in
// which OK refuses empty boxes, the port box that takes digits only when typed, the
// password that is never shown, and what it saves.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/platform/MsgBox.h"
#include "shell/frmEmailSettings.h"
#include "shell/frmMain.h"
#include "shell/frmSendEmail.h"
#include "tests/shell/SmtpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using modLanguages::Lang;
using smtp_testing::MailProgramScope;
using testing_support::MsgBoxRecorder;

namespace {

// The refusals share this title, so the tests tell them apart by the prompt and by the box that
// gets the focus.
const QString kEmpty = QStringLiteral("Required Field is Empty!");

// The dialog's widgets are reached by control name through FindControl, and saved values are
// checked in the settings file under the scope's folder. Because the dialog is the shared default
// instance, tests that open it repeatedly close it in between.
class EmailSettings : public ::testing::Test {
protected:
    // Loads without showing: the window stays hidden unless a test shows it or opens it through
    // the main window's command.
    frmEmailSettings& Open() {
        frmEmailSettings& f = frmEmailSettings::Default();
        f.Load();
        return f;
    }
    // Gives null for an unknown name and for a control that is not a line edit, which lets the
    // first test report the missing box by name. Auth and Label below have no such check and need
    // their control to exist.
    static QLineEdit* Box(const char* name) {
        const platform::Control* c = frmEmailSettings::Default().FindControl(name);
        return c ? qobject_cast<QLineEdit*>(c->object) : nullptr;
    }
    static QCheckBox* Auth() {
        return qobject_cast<QCheckBox*>(frmEmailSettings::Default().FindControl("chkAuth")->object);
    }
    // The labels share one name and differ by index. Labels 2 and 3 belong to the login and are
    // enabled and disabled together with its two boxes.
    static QLabel* Label(int i) {
        return qobject_cast<QLabel*>(frmEmailSettings::Default().FindControl("lblInfo", i)->object);
    }

    // Reads the stored values back from the file.
    static void Reload() {
        // The fields are overwritten first, so that a value the load does not deliver shows up as
        // "stale" instead of passing on what the dialog left in memory.
        mSettings::EmailServer = mSettings::EmailPort = mSettings::EmailUserName = mSettings::EmailPassword =
            mSettings::EmailFromName = mSettings::EmailFromAddress = "stale";
        mSettings::LoadEmailSettings(false);
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own scope and
    // without settings stored by another.
    MailProgramScope scope_;
};

TEST_F(EmailSettings, AFirstOpeningShowsEmptyBoxesAndTheLoginOff) {
    frmEmailSettings& f = Open();
    EXPECT_EQ(f.Caption(), "Email Settings");
    for (const char* name : {"txtSMTP", "txtPort", "txtUsername", "txtPassword", "txtFromName", "txtFromEmail"}) {
        ASSERT_NE(Box(name), nullptr) << name;
        EXPECT_EQ(Box(name)->text(), "") << name;
    }
    EXPECT_FALSE(Auth()->isChecked());
    EXPECT_FALSE(Box("txtUsername")->isEnabled());
    EXPECT_FALSE(Box("txtPassword")->isEnabled());
    EXPECT_FALSE(Label(2)->isEnabled());
    EXPECT_FALSE(Label(3)->isEnabled());
    EXPECT_TRUE(Box("txtSMTP")->isEnabled());
    // The control order the OK test walks.
    QStringList order;
    // Only members of a control array have an index of 0 or more, and it is added to their name:
    // label 2 becomes "lblInfo2", while "txtPort" stays as it is.
    for (const platform::Control& c : f.Controls())
        order << c.name + (c.index >= 0 ? QString::number(c.index) : QString());
    // This order starts with the sender's address and has the server last among the boxes. It
    // decides which empty box is reported when several are empty, so moving a control in the list
    // changes what the user is asked for first.
    EXPECT_EQ(order.mid(0, 9), QStringList({"txtFromEmail", "txtFromName", "txtPassword", "txtUsername", "chkAuth",
                                            "txtPort", "txtSMTP", "btnOK", "btnCancel"}));
}

TEST_F(EmailSettings, OnlyTheCaptionFollowsTheLanguage) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), scope_.folder.File("program/Localization.txt"));
    // The main window's translation brings the language's messages.
    Lang().ChangeLanguage(frmSendEmail::Default(), "Deutsch");
    frmEmailSettings& f = Open();
    // Only the window caption is translated; the label and the check box below keep their English
    // text although the language is German.
    EXPECT_EQ(f.Caption(), QString::fromUtf8("E-Mail-Einstellungen"));
    EXPECT_EQ(Label(0)->text(), "SMTP Server:");
    EXPECT_EQ(Auth()->text(), "My Server Requires Authentication.");
}

// The stored values are passed in the order server, port, login flag, user name, password, sender
// name and sender address. With the flag at 1 the login boxes and their labels start enabled.
TEST_F(EmailSettings, StoredValuesAreShownAndTheLoginFollowsTheCheckBox) {
    scope_.StoreSettings("smtp.example.test", "587", 1, "ann", "s3cr3t-PW", "Ann", "ann@example.test");
    Open();
    EXPECT_EQ(Box("txtSMTP")->text(), "smtp.example.test");
    EXPECT_EQ(Box("txtPort")->text(), "587");
    EXPECT_TRUE(Auth()->isChecked());
    EXPECT_TRUE(Box("txtUsername")->isEnabled());
    EXPECT_TRUE(Label(3)->isEnabled());
    EXPECT_EQ(Box("txtUsername")->text(), "ann");
    EXPECT_EQ(Box("txtFromName")->text(), "Ann");
    EXPECT_EQ(Box("txtFromEmail")->text(), "ann@example.test");

    // Unticking keeps the texts, only disabled.
    Auth()->click();
    EXPECT_FALSE(Auth()->isChecked());
    EXPECT_FALSE(Box("txtUsername")->isEnabled());
    EXPECT_FALSE(Box("txtPassword")->isEnabled());
    EXPECT_FALSE(Label(2)->isEnabled());
    // The text has to survive the unticking, because the user name is saved even while its box is
    // disabled.
    EXPECT_EQ(Box("txtUsername")->text(), "ann");
}

TEST_F(EmailSettings, OkRefusesTheFirstEmptyBoxInControlOrder) {
    // Each case names the boxes that get a value, the state of the login check box and the box
    // that must be refused. A null prompt means that the text of the message is not compared.
    struct Case {
        const char* what;
        QStringList filled;  // boxes given a value
        bool auth;
        const char* refused;
        const char* prompt;
    };
    const QStringList all{"txtSMTP", "txtPort", "txtUsername", "txtPassword", "txtFromName", "txtFromEmail"};
    // In each case the boxes that come earlier in the control order are filled or, with the login
    // off, passed over. With only server and sender address filled, the sender name is refused
    // although the port is empty too, because it comes first. In the "port empty" case both login
    // boxes are empty as well, but with the login off the check goes on to the port.
    const std::vector<Case> cases{
        {"everything empty",
         {},
         false,
         "txtFromEmail",
         "Please specify \"From Email\". Recipients will send Reply to this Email address. Make sure that Email address you "
         "specify here is allowed to pass through specified SMTP Server."},
        {"sender name and port empty",
         {"txtSMTP", "txtFromEmail"},
         false,
         "txtFromName",
         "Please specify \"From Name\". This will appear in Recipients' Inbox as \"Email Sender's Name\"."},
        {"login on, user name and password empty",
         {"txtSMTP", "txtPort", "txtFromName", "txtFromEmail"},
         true,
         "txtPassword",
         "Please specify Password to Authenticate your SMTP Email account. This is the same Password that you use to "
         "check your Email Inbox online."},
        {"login on, user name empty",
         {"txtSMTP", "txtPort", "txtPassword", "txtFromName", "txtFromEmail"},
         true,
         "txtUsername",
         "Please specify User Name to Authenticate your SMTP Email account. This is the same User name that you use to "
         "check your Email Inbox online."},
        {"port empty",
         {"txtSMTP", "txtFromName", "txtFromEmail"},
         false,
         "txtPort",
         "Please specify SMTP Port Number. (Default = 25)."},
        {"server empty",
         {"txtPort", "txtUsername", "txtPassword", "txtFromName", "txtFromEmail"},
         true,
         "txtSMTP",
         "Please specify SMTP Email Server Name."},
        {"blanks only count as empty", {"txtSMTP", "txtPort", "txtFromName"}, false, "txtFromEmail", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frmEmailSettings& f = Open();
        // Every box is set, not only the filled ones. In the case whose name starts with "blanks"
        // the rest, here the sender address and both login boxes, get three spaces instead of
        // nothing.
        for (const QString& name : all) {
            Box(name.toLatin1())
                ->setText(c.filled.contains(name) ? "value" : (QString(c.what).startsWith("blanks") ? "   " : ""));
        }
        Auth()->setChecked(c.auth);
        // A new recorder for each case, so the count covers this one press of OK.
        MsgBoxRecorder boxes;
        f.btnOK_Click();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Last().title, kEmpty);
        EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
        EXPECT_EQ(boxes.Last().Buttons(), platform::vbOKOnly);
        // The blanks case leaves the prompt out; the title and the focused box still show that a
        // box of spaces is refused like an empty one.
        if (c.prompt) {
            EXPECT_EQ(boxes.Last().prompt, c.prompt);
        }
        // The window's focusWidget gives the child that last asked for the focus even while the
        // window is hidden, so the dialog need not be shown for this.
        EXPECT_EQ(f.Window()->focusWidget(), Box(c.refused));
        EXPECT_TRUE(f.IsLoaded());  // the dialog stays open
        // No test step has stored settings, so the file may not exist after a refusal; finding it
        // would mean that something was written.
        EXPECT_FALSE(QFile::exists(scope_.folder.File("program/AppCfg.cfg")));
        // The refused dialog is still loaded, so it is closed before the next case opens it.
        f.Unload();
    }
}

// OK closes the dialog after one message, and the values are then read back from the file. Blanks
// around a text are stored as typed: " Ann " comes back with both of them.
TEST_F(EmailSettings, WithTheLoginOffTheEmptyLoginBoxesAreSavedAsTheyAre) {
    frmEmailSettings& f = Open();
    Box("txtSMTP")->setText("smtp.example.test ");  // a trailing blank is kept
    Box("txtPort")->setText("25");
    Box("txtFromName")->setText(" Ann ");
    Box("txtFromEmail")->setText("ann@example.test");
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, "Email Settings are Successfully Saved!");
    EXPECT_EQ(boxes.Last().title, "Done!");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbInformation);
    EXPECT_FALSE(f.IsLoaded());
    // Without this the checks below would only see what the dialog left in the settings variables,
    // not what reached the file.
    Reload();
    EXPECT_EQ(mSettings::EmailServer, "smtp.example.test ");
    EXPECT_EQ(mSettings::EmailPort, "25");
    EXPECT_EQ(mSettings::EmailAuth, 0);
    EXPECT_EQ(mSettings::EmailUserName, "");
    EXPECT_EQ(mSettings::EmailFromName, " Ann ");
    EXPECT_EQ(mSettings::EmailFromAddress, "ann@example.test");
}

TEST_F(EmailSettings, AnUntickedLoginKeepsAndSavesTheTypedUserName) {
    scope_.StoreSettings("smtp.example.test", "587", 1, "ann", "pw", "Ann", "ann@example.test");
    frmEmailSettings& f = Open();
    // The name is changed while the login is still on, and the box is then disabled by the
    // unticking. OK must save "bob" from the disabled box together with the stored password, so
    // ticking the login again later finds both.
    Box("txtUsername")->setText("bob");
    Auth()->setChecked(false);
    MsgBoxRecorder boxes;
    f.btnOK_Click();
    Reload();
    EXPECT_EQ(mSettings::EmailAuth, 0);
    EXPECT_EQ(mSettings::EmailUserName, "bob");
    EXPECT_EQ(mSettings::EmailPassword, "pw");
}

TEST_F(EmailSettings, CancelAndEscapeSaveNothing) {
    scope_.StoreSettings("smtp.example.test", "587", 0, "", "", "Ann", "ann@example.test");
    // Kept as raw bytes, so that a rewrite with equal values in another form would be noticed too.
    const QByteArray before = scope_.folder.Read("program/AppCfg.cfg");
    for (bool escape : {false, true}) {
        frmEmailSettings& f = Open();
        Box("txtSMTP")->setText("other.example.test");
        if (escape) {
            // The key goes to the text box that was just changed, where a user's focus would be,
            // and has to close the dialog from there.
            QTest::keyClick(Box("txtSMTP"), Qt::Key_Escape);
        } else {
            QTest::mouseClick(qobject_cast<QPushButton*>(f.FindControl("btnCancel")->object), Qt::LeftButton);
        }
        EXPECT_FALSE(f.IsLoaded());
        EXPECT_EQ(scope_.folder.Read("program/AppCfg.cfg"), before);
    }
}

TEST_F(EmailSettings, ThePortBoxTakesDigitsAndBackspaceWhenTyped) {
    Open();
    QLineEdit* port = Box("txtPort");
    // The letter is dropped and the digits around it stay, so "2a5" gives "25".
    QTest::keyClicks(port, "2a5");
    EXPECT_EQ(port->text(), "25");
    // Signs, separators and the blank are refused as well, so neither a negative nor a decimal
    // number can be typed.
    QTest::keyClicks(port, " -+.,e:x");
    EXPECT_EQ(port->text(), "25");
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), "2");
    // Characters outside ASCII, a non-Latin digit among them.
    for (const QString& text : {QString::fromUtf8("ü"), QString::fromUtf8("٣"), QStringLiteral("7")}) {
        // These events carry the character only as text, with an unknown key code, so the box has
        // to judge by the text. The first two leave "2" as it is; the "7" is accepted and makes
        // "27".
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(port, &press);
    }
    EXPECT_EQ(port->text(), "27");
    // Moving and deleting still work.
    QTest::keyClick(port, Qt::Key_Home);
    // Home puts the cursor before the "2", so Delete removes that digit and leaves "7". Both keys
    // bring no character of their own and must not be held back by the digit filter.
    QTest::keyClick(port, Qt::Key_Delete);
    EXPECT_EQ(port->text(), "7");

    // The handler gets the character code by reference and drops a key by setting it to 0. The
    // codes 48 to 57 are the digits "0" to "9" and 8 is Backspace; these come back unchanged.
    int code = 'a';
    frmEmailSettings::Default().txtPort_KeyPress(code);
    EXPECT_EQ(code, 0);
    for (int kept : {48, 57, 8}) {
        code = kept;
        frmEmailSettings::Default().txtPort_KeyPress(code);
        EXPECT_EQ(code, kept);
    }
}

TEST_F(EmailSettings, ThePasswordIsNeverShownInTheClear) {
    const QString secret = QStringLiteral("s3cr3t-PW");
    scope_.StoreSettings("smtp.example.test", "587", 1, "ann", secret, "Ann", "ann@example.test");
    frmEmailSettings& f = Open();
    f.Window()->show();
    QLineEdit* password = Box("txtPassword");
    // The box holds the real password, because OK saves what is in the box; only its display is
    // masked.
    EXPECT_EQ(password->text(), secret);  // loaded, to be saved again unchanged
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->displayText().contains(secret));
    EXPECT_EQ(password->displayText().size(), secret.size());
    const QString shown = password->displayText();
    // Collecting the shown characters in a set leaves a single entry if all are alike, so the test
    // does not depend on which mask character the style uses.
    EXPECT_EQ(QSet<QChar>(shown.begin(), shown.end()).size(), 1);  // one mask character
    // Typing adds mask characters only.
    password->setFocus();
    QTest::keyClicks(password, "X1");
    EXPECT_FALSE(password->displayText().contains("X1"));
    // Copying the box gives nothing away.
    QApplication::clipboard()->setText("before");
    // The clipboard holds a known text beforehand, so a copy that went through would replace it.
    // QLineEdit copies nothing unless its echo mode is Normal; both the direct call and the
    // keyboard shortcut are tried.
    password->selectAll();
    password->copy();
    QTest::keySequence(password, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    // No other text of the window carries it.
    for (QWidget* w : f.Window()->findChildren<QWidget*>()) {
        // The password box is left out here because its display was checked above. Its tool tip
        // and accessible description are looked at after the loop.
        if (w == password) continue;
        const auto* box = qobject_cast<QLineEdit*>(w);
        const auto* label = qobject_cast<QLabel*>(w);
        // The casts give null for other kinds of widget, which then add empty texts. The texts for
        // tool tips and screen readers are included, since they can reach the user without being
        // drawn in the window.
        for (const QString& text : {box ? box->displayText() : QString(), label ? label->text() : QString(),
                                    w->toolTip(), w->accessibleName(), w->accessibleDescription(), w->windowTitle()}) {
            EXPECT_FALSE(text.contains(secret)) << w->objectName().toStdString();
        }
    }
    EXPECT_FALSE(password->toolTip().contains(secret));
    EXPECT_FALSE(password->accessibleDescription().contains(secret));
}

TEST_F(EmailSettings, TheMainWindowsCommandOpensTheDialogFromTheStoredValues) {
    scope_.StoreSettings("smtp.example.test", "587", 0, "", "", "Ann", "ann@example.test");
    // A copy left loaded from an earlier showing is not reused.
    frmEmailSettings& f = Open();
    // This edit is never saved, so it must be gone when the command opens the dialog: the box has
    // to show the stored server again.
    Box("txtSMTP")->setText("edited but not saved");
    QString shown;
    bool modal = false;
    // Set up before the command runs, because the command returns only after the modal dialog has
    // closed. Cancel inside the answer ends that showing; the text and the modal flag are noted
    // before it, while the window is still open.
    testing_support::ModalAnswer answer(testing_support::ShownForm(f), [&](QWidget* window) {
        shown = Box("txtSMTP")->text();
        modal = window->isModal();
        f.btnCancel_Click();
    });
    frmMain::Default().mnuToolsEmailSettings_Click();
    // Confirms that the answer really ran; otherwise the two values below would only be their
    // initial ones.
    EXPECT_TRUE(answer.Seen());
    EXPECT_EQ(shown, "smtp.example.test");
    EXPECT_TRUE(modal);
    EXPECT_FALSE(f.IsLoaded());
}

}  // namespace
