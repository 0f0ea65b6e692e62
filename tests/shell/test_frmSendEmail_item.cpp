// Mailing an item from a feed window: the settings check (which may open the e-mail
// settings), the template check, then the send dialog with its four texts.
#include <QLineEdit>
#include <gtest/gtest.h>

#include "core/platform/AppPath.h"
#include "core/platform/MsgBox.h"
#include "shell/frmEmailSettings.h"
#include "shell/frmMain.h"
#include "shell/frmSendEmail.h"
#include "shell/mItemEmail.h"
#include "tests/shell/SmtpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using smtp_testing::MailProgramScope;
using testing_support::MsgBoxRecorder;

namespace {

// The texts are fixed, because only Media changes what the send dialog is given: it can take the
// place of Link.
FeedItemRecord Item(const QString& media = QString()) {
    FeedItemRecord item;
    item.Title = "Item title";
    item.Link = "https://example.test/item";
    item.Description = "<p>Description</p>";
    item.Media = media;
    return item;
}

// No SMTP server is started for these tests. They end at a message box or at a cancelled dialog,
// so a host such as smtp.example.test only has to look configured.
class EmailItem : public ::testing::Test {
protected:
    MailProgramScope scope_;
};

TEST_F(EmailItem, WithoutAServerTheUserIsAskedAndNoSendsNothing) {
    scope_.CopyTemplate();
    MsgBoxRecorder boxes;
    // Set before the call, because EmailItem shows its boxes before it returns.
    boxes.Answer(platform::vbNo);
    mItemEmail::EmailItem("Feed", Item());
    // No settings were stored, so the question comes first; refusing it brings the second box,
    // which says why nothing was sent.
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Boxes()[0].title, "Email Server Settings not configured!");
    EXPECT_EQ(boxes.Boxes()[0].prompt,
              "Email Server Settings are not properly configured. Would you like to set Email Server Settings now?");
    EXPECT_EQ(boxes.Boxes()[0].Buttons(), platform::vbYesNo);
    EXPECT_EQ(boxes.Boxes()[0].Icon(), platform::vbQuestion);
    EXPECT_EQ(boxes.Boxes()[1].title, "Cannot Send Email!");
    EXPECT_EQ(
        boxes.Boxes()[1].prompt,
        "Application cannot send Email. Please configure Email Server from \"Email Settings\" panel and try again.");
    EXPECT_EQ(boxes.Boxes()[1].Icon(), platform::vbExclamation);
    EXPECT_FALSE(frmEmailSettings::Default().IsLoaded());
    EXPECT_FALSE(frmSendEmail::Default().IsLoaded());
}

TEST_F(EmailItem, YesOpensTheSettingsAndNotTheSendDialogAfterwards) {
    scope_.CopyTemplate();
    // A server of blanks only counts as none.
    scope_.StoreSettings("   ", "25", 0, "", "", "Ann", "ann@example.test");
    MsgBoxRecorder boxes;
    boxes.Answer(platform::vbYes);
    bool settingsShown = false;
    // Has to be in place before EmailItem, which does not return while the settings form is open.
    // The handler then closes the form with Cancel.
    testing_support::ModalAnswer answer(testing_support::ShownForm(frmEmailSettings::Default()), [&](QWidget*) {
        settingsShown = true;
        frmEmailSettings::Default().btnCancel_Click();
    });
    mItemEmail::EmailItem("Feed", Item());
    EXPECT_TRUE(settingsShown);
    // Only the question was shown. Having opened the settings, EmailItem stops without the "Cannot
    // Send Email!" box, and the user has to start the command again.
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_FALSE(frmSendEmail::Default().IsLoaded());
}

TEST_F(EmailItem, AMissingTemplateIsReported) {
    // The settings are complete, so the check for them passes and the missing template is what
    // stops the command. CopyTemplate is left out on purpose.
    scope_.StoreSettings("smtp.example.test", "25", 0, "", "", "Ann", "ann@example.test");
    MsgBoxRecorder boxes;
    mItemEmail::EmailItem("Feed", Item());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Error!");
    EXPECT_EQ(
        boxes.Last().prompt,
        "Required Email Message object file is missing or hidden. Please reinstall application to resolve this issue.");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
    EXPECT_FALSE(frmSendEmail::Default().IsLoaded());
}

TEST_F(EmailItem, TheSendDialogGetsTheFeedAndTheItem) {
    scope_.CopyTemplate();
    scope_.StoreSettings("smtp.example.test", "25", 0, "", "", "Ann", "ann@example.test");
    struct Case {
        QString media;
        QString link;
    };
    // Media, when given, becomes the link to mail: the episode address replaces the item's own.
    // Three blanks count as no media, so the second case falls back to the item's link just like
    // the first.
    for (const Case& c : {Case{"", "https://example.test/item"}, Case{"   ", "https://example.test/item"},
                          Case{"https://example.test/episode.mp3", "https://example.test/episode.mp3"}}) {
        frmSendEmail& f = frmSendEmail::Default();
        QString subject;
        bool modal = false;
        testing_support::ModalAnswer answer(testing_support::ShownForm(f), [&](QWidget* window) {
            // Subject and modality are taken while the dialog is up, since Cancel unloads it right
            // afterwards.
            subject = qobject_cast<QLineEdit*>(f.FindControl("txtSubject")->object)->text();
            modal = window->isModal();
            f.btnCancel_Click();
        });
        mItemEmail::EmailItem("Tech News", Item(c.media));
        EXPECT_TRUE(modal);
        EXPECT_EQ(subject, "An Article from \"Tech News\"");
        // The four texts can still be read after the dialog has been unloaded, so they are checked
        // here and not in the handler.
        EXPECT_EQ(f.ChannelName(), "Tech News");
        EXPECT_EQ(f.FeedTitle(), "Item title");
        EXPECT_EQ(f.ItemDescription(), "<p>Description</p>");
        EXPECT_EQ(f.ItemLink(), c.link);
        EXPECT_FALSE(f.IsLoaded());
    }
}

TEST_F(EmailItem, TheMainWindowsEmailCommandsWithoutAFeedWindowDoNothing) {
    MsgBoxRecorder boxes;
    frmMain::Default().mnuFeedItemEmail_Click();
    // No server is configured here, which elsewhere brings up the settings question. That no box
    // appears shows that the command stops before the settings check.
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_FALSE(frmSendEmail::Default().IsLoaded());
}

}  // namespace
