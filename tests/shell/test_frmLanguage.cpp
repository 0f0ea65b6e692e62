#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include "core/LanguageFile.h"
#include "core/mRegistry.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/ShellOpen.h"
#include "shell/frmLanguage.h"
#include "shell/modSkin.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using modLanguages::Lang;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// Stands in for the main window, which only needs to be found by name and translated.
class FakeMain : public platform::Form {
public:
    // The form name supplies the first part of the item names: "frmMain" with its control "cmdAdd"
    // is translated by FRMMAIN_CMDADD.
    FakeMain() : platform::Form(QStringLiteral("frmMain")) {}
    // Both pointers are null until the form is loaded, and the objects belong to the window, so
    // they may be used only while it exists.
    QPushButton* button = nullptr;
    QAction* exit = nullptr;

protected:
    // Button and menu are made as children of the window and are destroyed with it. Only the two
    // registered controls can be translated; the menu's own title "&File" is not registered.
    QWidget* CreateWindow() override {
        auto* w = new QWidget;
        w->setWindowTitle("Pellamy");
        button = new QPushButton("Add Feed", w);
        auto* menu = new QMenu("&File", w);
        exit = menu->addAction("E&xit");
        AddControl("cmdAdd", "CommandButton", button);
        // The menu entry is registered as "mnuFileExit", while its item in the language file
        // carries a 0 at the end, FRMMAIN_MNUFILEEXIT0.
        AddControl("mnuFileExit", "Menu", exit);
        return w;
    }
};

// Builds one language section from ready-made item lines. The lines are inserted without escaping,
// so the "&" of "&Beenden" stands in the file as it is.
QByteArray Group(const QString& name, const QStringList& items) {
    QString g = "<LANGUAGE_GROUP>\r\n\t<LANGUAGE_NAME>" + name + "</LANGUAGE_NAME>\r\n\t<TRANSLATION_ITEMS>\r\n";
    for (const QString& i : items) g += "\t\t" + i + "\r\n";
    return (g + "\t</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n").toUtf8();
}

QByteArray LanguageFileOf(const QByteArray& groups) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n" + groups + "</XML_DIZ_INFO>\r\n";
}

// The three sections differ on purpose. German has both a caption item for the dialog and a title
// message, French has neither, and no section has an item for Command3, so that button shows what
// happens to a missing translation.
const QByteArray kThreeLanguages =
    LanguageFileOf(Group("English", {"<FRMLANGUAGE_COMMAND2>OK</FRMLANGUAGE_COMMAND2>",
                                     "<MSG_TITLELANGUAGE>Change Language</MSG_TITLELANGUAGE>"}) +
                   Group("Deutsch", {"<FRMLANGUAGE_COMMAND2>Fertig</FRMLANGUAGE_COMMAND2>",
                                     "<FRMLANGUAGE_LABEL1>Bitte wählen Sie Ihre Sprache:</FRMLANGUAGE_LABEL1>",
                                     "<FRMLANGUAGE_CAPTION>Sprache</FRMLANGUAGE_CAPTION>",
                                     "<MSG_TITLELANGUAGE>Sprache wechseln</MSG_TITLELANGUAGE>",
                                     "<FRMMAIN_CMDADD>Feed hinzufügen</FRMMAIN_CMDADD>",
                                     "<FRMMAIN_MNUFILEEXIT0>&Beenden</FRMMAIN_MNUFILEEXIT0>"}) +
                   Group("Français", {"<FRMLANGUAGE_COMMAND2>D'accord</FRMLANGUAGE_COMMAND2>",
                                      "<FRMMAIN_CMDADD>Ajouter un flux</FRMMAIN_CMDADD>"}));

class LanguageDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A language saved by an earlier test would decide which entry the dialog shows, so the
        // settings are cleared here and again at the end.
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
        modQuindle::InitBranding();
        modLanguages::CreateLang();
        modLanguages::SetCurrentLanguage("English");
        modLanguages::LoadDefaultMessages();
        // Updates are directed to the local server, so no test depends on a real one.
        modQuindle::SetLanguageServer(server_.Url(""));
        // Nothing is really opened: the target is noted and success reported. The function refers
        // to this fixture, so the previous opener has to be put back before the fixture is
        // destroyed.
        previousOpener_ = platform::SetShellOpener([this](const QString& target) {
            opened_ << target;
            return true;
        });
    }
    void TearDown() override {
        // The dialog is the shared default instance and would otherwise stay loaded into the next
        // test.
        frmLanguage::Default().Unload();
        main_.Unload();
        platform::SetShellOpener(previousOpener_);
        modQuindle::SetLanguageServer({});
        modLanguages::CreateLang();
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    }
    frmLanguage& Dialog() { return frmLanguage::Default(); }
    QComboBox* Combo() { return qobject_cast<QComboBox*>(Dialog().FindControl("Combo1")->object.data()); }
    QPushButton* Button(const char* name) {
        return qobject_cast<QPushButton*>(Dialog().FindControl(name)->object.data());
    }
    QStringList Items() {
        QStringList items;
        for (int i = 0; i < Combo()->count(); ++i) items << Combo()->itemText(i);
        return items;
    }
    // Acts like a user's choice. Setting the index from code does not send activated, the signal
    // for a choice by the user, so it is sent by hand. A missing name ends only this helper, not
    // the calling test, and findText stops at the first of several equal names.
    void Pick(const QString& name) {
        const int index = Combo()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        Combo()->setCurrentIndex(index);
        emit Combo()->activated(index);
    }
    void ServeUpdate(const HttpResponse& response) { server_.Route("/Languages/29/Localization.txt", response); }

    TempProgramFolder folder_;
    HttpTestServer server_;
    FakeMain main_;
    QStringList opened_;
    platform::ShellOpener previousOpener_;
};

}  // namespace

TEST_F(LanguageDialog, LoadTranslatesAndListsTheLanguagesOfTheFile) {
    folder_.Write("program/Localization.txt", kThreeLanguages);
    // The saved setting and the language in force are both set, as they would be after a start in
    // German.
    mRegistry::SaveUserSetting("Language", "Deutsch");
    modLanguages::SetCurrentLanguage("Deutsch");
    Dialog().Load();
    // The languages keep the order of the file; sorted by name, German would come first.
    EXPECT_EQ(Items(), QStringList({"English", "Deutsch", "Français"}));
    EXPECT_EQ(Combo()->currentText(), "Deutsch");
    EXPECT_EQ(Button("Command2")->text(), "Fertig");
    EXPECT_EQ(qobject_cast<QLabel*>(Dialog().FindControl("Label1")->object.data())->text(),
              "Bitte wählen Sie Ihre Sprache:");
    // The message wins over the window's own caption item.
    EXPECT_EQ(Dialog().Caption(), "Sprache wechseln");
    EXPECT_EQ(Button("Command3")->text(), "Translate this program");  // absent: design text
}

// The button for translating opens the language file itself, so it does nothing while there is no
// file. Once the file is written, the same button in the same open dialog opens it, which shows
// that the check is made at each click.
TEST_F(LanguageDialog, WithoutAFileTheListIsEmptyAndNothingOpens) {
    Dialog().Load();
    EXPECT_EQ(Combo()->count(), 0);
    EXPECT_EQ(Dialog().Caption(), "Change Language");
    Button("Command3")->click();
    EXPECT_TRUE(opened_.isEmpty());
    folder_.Write("program/Localization.txt", kThreeLanguages);
    Button("Command3")->click();
    EXPECT_EQ(opened_, QStringList({LanguageFile::Path()}));
}

TEST_F(LanguageDialog, TheSavedNameIsShownEvenWhenTheListLacksIt) {
    folder_.Write("program/Localization.txt", kThreeLanguages);
    Dialog().Load();
    EXPECT_EQ(Combo()->currentText(), "English");  // the default of the setting
    mRegistry::SaveUserSetting("Language", "Suomi");
    // Reads the setting again and fills the list anew. "Suomi" has no section in the file but is
    // still shown as the current choice.
    Dialog().LoadLanguageList();
    EXPECT_EQ(Combo()->currentText(), "Suomi");
}

TEST_F(LanguageDialog, PickingALanguageTranslatesTheMainWindowAndTheDialogAndStoresIt) {
    folder_.Write("program/Localization.txt", kThreeLanguages);
    main_.Load();
    // Puts the main window into English first, so the German texts below can only come from the
    // pick.
    Lang().ChangeLanguage(main_, "English");
    Dialog().Load();
    Pick("Deutsch");
    EXPECT_EQ(mRegistry::GetUserSetting("Language"), "Deutsch");
    EXPECT_EQ(modLanguages::CurrentLanguage(), "Deutsch");
    EXPECT_EQ(main_.button->text(), "Feed hinzufügen");
    EXPECT_EQ(main_.exit->text(), "&Beenden");
    EXPECT_EQ(Button("Command2")->text(), "Fertig");
    EXPECT_EQ(Dialog().Caption(), "Sprache");  // a choice translates only by the window's item
    EXPECT_EQ(Lang().getMessages("MSG_TITLELANGUAGE"), "Sprache wechseln");  // messages change at once

    Pick("Français");
    EXPECT_EQ(main_.button->text(), "Ajouter un flux");
    EXPECT_EQ(Button("Command2")->text(), "D'accord");
    // Picking the language in force again stores it again.
    mRegistry::SaveUserSetting("Language", "x");
    // The setting was just overwritten with "x", so finding "Français" again shows that picking
    // the current language is not skipped as no change.
    Pick("Français");
    EXPECT_EQ(mRegistry::GetUserSetting("Language"), "Français");
}

TEST_F(LanguageDialog, PickingWorksWithoutAMainWindowAndIgnoresThePrompt) {
    folder_.Write("program/Localization.txt", kThreeLanguages);
    Dialog().Load();
    Pick("Deutsch");
    EXPECT_EQ(Button("Command2")->text(), "Fertig");
    // The list is reduced to the prompt line. Picking it must not be taken as a language, so the
    // setting keeps "Deutsch" from the pick before.
    Combo()->clear();
    Combo()->addItem(frmLanguage::PromptText());
    Pick(frmLanguage::PromptText());
    EXPECT_EQ(mRegistry::GetUserSetting("Language"), "Deutsch");
}

TEST_F(LanguageDialog, TwoGroupsOfOneNameAreListedTwiceAndTheFirstIsUsed) {
    folder_.Write("program/Localization.txt",
                  LanguageFileOf(Group("Deutsch", {"<FRMLANGUAGE_COMMAND2>Erste</FRMLANGUAGE_COMMAND2>"}) +
                                 Group("Deutsch", {"<FRMLANGUAGE_COMMAND2>Zweite</FRMLANGUAGE_COMMAND2>"})));
    Dialog().Load();
    EXPECT_EQ(Items(), QStringList({"Deutsch", "Deutsch"}));
    // Chosen by index, because Pick would find the first of the two equal names. The sections are
    // looked up by name, so even the second entry gives the texts of the first section.
    Combo()->setCurrentIndex(1);
    emit Combo()->activated(1);
    EXPECT_EQ(Button("Command2")->text(), "Erste");
}

// The first section has no name and the last is cut off inside its name. Only the complete one
// between them is listed, and it can still be picked.
TEST_F(LanguageDialog, AMalformedGroupDoesNotStopTheDialog) {
    folder_.Write(
        "program/Localization.txt",
        LanguageFileOf("<LANGUAGE_GROUP>\r\n<TRANSLATION_ITEMS>\r\n</TRANSLATION_ITEMS>\r\n</LANGUAGE_GROUP>\r\n" +
                       Group("Deutsch", {"<FRMLANGUAGE_COMMAND2>Fertig</FRMLANGUAGE_COMMAND2>"}) +
                       "<LANGUAGE_GROUP><LANGUAGE_NAME>Cut"));
    Dialog().Load();
    EXPECT_EQ(Items(), QStringList({"Deutsch"}));
    Pick("Deutsch");
    EXPECT_EQ(Button("Command2")->text(), "Fertig");
}

TEST_F(LanguageDialog, UpdateReplacesTheFileRebuildsTheListAndSaysSo) {
    folder_.Write("program/Localization.txt", kThreeLanguages);
    mRegistry::SaveUserSetting("Language", "Deutsch");
    Dialog().Load();
    // The new file keeps German, drops French and adds Italian, so a list that was not rebuilt or
    // was only added to would show.
    const QByteArray newer = LanguageFileOf(Group("English", {}) + Group("Deutsch", {}) + Group("Italiano", {}));
    ServeUpdate(HttpResponse::Ok("\r\n" + newer, "text/plain; charset=utf-8"));
    MsgBoxRecorder boxes;
    Button("Command1")->click();
    // The line break the server sent before the text is gone and one has been added after it, so
    // the file begins directly with the XML declaration.
    EXPECT_EQ(folder_.Read("program/Localization.txt"), newer + "\r\n");
    EXPECT_EQ(Items(), QStringList({"English", "Deutsch", "Italiano"}));
    EXPECT_EQ(Combo()->currentText(), "Deutsch");
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, Lang().getMessages("MSG_DOWNLOADED"));
    // Two empty texts would also be equal, so the message must have some content as well.
    EXPECT_FALSE(boxes.Last().prompt.isEmpty());
    EXPECT_EQ(boxes.Last().style, platform::vbOKOnly);
    EXPECT_EQ(boxes.Last().title, "Tolvane");
    ASSERT_EQ(server_.Requests().size(), 1);
    EXPECT_EQ(server_.Requests()[0].headers.value("user-agent"), "Mozilla");
    // The button is disabled while an update runs and has to be usable again afterwards.
    EXPECT_TRUE(Button("Command1")->isEnabled());
}

// Covers an error status, an empty answer, one that breaks off, one that does not end and a server
// that cannot be reached. None of them may touch the file or the list, and none shows a message.
TEST_F(LanguageDialog, FailedUpdatesLeaveTheFileAndSayNothing) {
    folder_.Write("program/Localization.txt", kThreeLanguages);
    Dialog().Load();
    HttpResponse cut = HttpResponse::Ok(LanguageFileOf(Group("Italiano", {"<A>x</A>"})), "text/plain");
    // The connection ends after 80 bytes, before the announced text is complete. The part received
    // must not replace the good file.
    cut.truncateAfter = 80;
    HttpResponse endless = HttpResponse::Ok(LanguageFileOf(Group("Italiano", {"<A>x</A>"})), "text/plain");
    // The click returns only when the update has finished, so the download has to give up by
    // itself on a body without end.
    endless.repeatBodyTo = HttpResponse::kEndless;
    const HttpResponse answers[] = {HttpResponse::Status(404, "<html>Not Found</html>"), HttpResponse::Ok(""), cut,
                                    endless};
    MsgBoxRecorder boxes;
    for (const HttpResponse& answer : answers) {
        ServeUpdate(answer);
        Button("Command1")->click();
    }
    // And a server that is not there at all.
    modQuindle::SetLanguageServer("http://127.0.0.1:1");
    Button("Command1")->click();
    // The recorder was made before the loop, so this covers all five attempts.
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(folder_.Read("program/Localization.txt"), kThreeLanguages);
    EXPECT_EQ(Items(), QStringList({"English", "Deutsch", "Français"}));
}

TEST_F(LanguageDialog, AnUpdateThatCannotBeSavedIsReported) {
    // Writing a file below this path makes "Localization.txt" a folder, so no file of that name
    // can be written. The file inside also shows whether the failed save removed anything.
    folder_.Write("program/Localization.txt/keep", "old");
    Dialog().Load();
    ServeUpdate(HttpResponse::Ok(LanguageFileOf(Group("Italiano", {})), "text/plain"));
    MsgBoxRecorder boxes;
    Button("Command1")->click();
    ASSERT_EQ(boxes.Count(), 1);
    // Unlike a failed download, which stays silent, a failed save is reported to the user.
    EXPECT_EQ(boxes.Last().title, "Language Update Failed!");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
    EXPECT_EQ(folder_.Read("program/Localization.txt/keep"), "old");
}

TEST_F(LanguageDialog, ASecondUpdateCannotStartWhileOneRuns) {
    Dialog().Load();
    bool disabledMeanwhile = false;
    // While the download waits for its answer, the button is clicked again.
    HttpResponse slow = HttpResponse::Ok(LanguageFileOf(Group("Italiano", {})), "text/plain");
    // The answer is held back until Release, which keeps the first update running while the
    // function below acts.
    slow.held = true;
    // Runs when the request arrives, while the first click is still waiting. The handler is called
    // directly, since a click on the disabled button would not reach it; so the handler itself
    // must refuse a second run. The release comes last, because after it the first update could
    // finish.
    slow.whenRequested = [&] {
        disabledMeanwhile = !Button("Command1")->isEnabled();
        Dialog().Command1_Click();
        server_.Release("/Languages/29/Localization.txt");
    };
    ServeUpdate(slow);
    MsgBoxRecorder boxes;
    Button("Command1")->click();
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(server_.RequestCount("/Languages/29/Localization.txt"), 1);
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(LanguageDialog, ClosingTheDialogDuringTheDownloadIsSafe) {
    Dialog().Load();
    // The dialog closes while the download waits for its answer.
    HttpResponse slow = HttpResponse::Ok(LanguageFileOf(Group("Italiano", {})), "text/plain");
    slow.held = true;
    slow.whenRequested = [&] {
        // Takes the dialog's window away while its own update is still waiting. The update must
        // finish without using the closed window's controls.
        Dialog().Unload();
        server_.Release("/Languages/29/Localization.txt");
    };
    ServeUpdate(slow);
    MsgBoxRecorder boxes;
    Dialog().Command1_Click();
    // The update still saves the file and shows its message, but finishing it must not load the
    // dialog again.
    EXPECT_FALSE(Dialog().IsLoaded());
    EXPECT_TRUE(folder_.Read("program/Localization.txt").contains("Italiano"));
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(LanguageDialog, OkClosesTheModalDialog) {
    // Set up before ShowModal, which does not return until the dialog is closed; the click on OK
    // inside the answer closes it.
    testing_support::ModalAnswer ok(testing_support::ShownForm(Dialog()),
                                    [&](QWidget*) { Button("Command2")->click(); });
    Dialog().ShowModal();
    EXPECT_TRUE(ok.Seen());
    EXPECT_FALSE(Dialog().IsLoaded());
}

TEST_F(LanguageDialog, TheSkinIsAppliedOnlyWhenSkinningIsOn) {
    // Only counts how often a skin is applied. The colours are required by the interface and play
    // no part in the test.
    struct Skin : modSkin::ISkinControl {
        qint32 Color2() const override { return 0; }
        qint32 Color3() const override { return 0; }
        qint32 Color4() const override { return 0; }
        qint32 Color5() const override { return 0; }
        void ApplySkin(QWidget*) override { ++applied; }
        int applied = 0;
    };
    // The test keeps its own share of the skin, so the counter can still be read after the global
    // pointer has been reset.
    auto skin = std::make_shared<Skin>();
    modSkin::SkinControl = skin;
    Dialog().Load();
    // A skin is present at this point, so it is the switch alone that prevents its use.
    EXPECT_EQ(skin->applied, 0);
    Dialog().Unload();
    modQuindle::UseSkin = true;
    Dialog().Load();
    // The switch and the skin are global and would affect later tests, so both are put back before
    // the result is checked.
    modQuindle::UseSkin = false;
    modSkin::SkinControl.reset();
    EXPECT_EQ(skin->applied, 1);
}

namespace {
// The room a button's style gives its caption, against the caption's width.
struct ButtonFit {
    // Both widths are in pixels; the caption fits when textWidth is not greater than room.
    QString text;
    int textWidth = 0;
    int room = 0;
};
// Asks the style for the area left inside the button's frame and padding, since the full button
// width would count space that the text cannot use.
ButtonFit FitOf(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = button->rect();
    ButtonFit fit;
    fit.text = button->text();
    // The "&" only marks the shortcut letter and is not drawn, so it is taken out before
    // measuring.
    fit.textWidth = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&')));
    fit.room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    return fit;
}
}  // namespace

// Each button shows its whole caption in every delivered language, both when the
// dialog opens in that language and when the language is picked in the open dialog
// (as on the first run, which opens it in English).
TEST_F(LanguageDialog, ButtonsFitTheirCaptionsInEveryLanguageOnTheFirstShowing) {
    QFile delivered(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"));
    ASSERT_TRUE(delivered.open(QIODevice::ReadOnly));
    folder_.Write("program/Localization.txt", delivered.readAll());
    for (const QString language : {"English", "Deutsch", "Français"}) {
        for (const bool picked : {false, true}) {
            const std::string scene = language.toStdString() + (picked ? ", picked in the open dialog" : ", opened");
            // For the picked case both the setting and the language start in English, so the
            // buttons were first laid out for English captions and must adapt when the language
            // changes.
            mRegistry::SaveUserSetting("Language", picked ? "English" : language);
            modLanguages::SetCurrentLanguage(picked ? "English" : language);
            // The dialog is really shown and its events are processed, because the button sizes
            // are final only after the layout has run.
            Dialog().Show();
            QApplication::processEvents();
            if (picked) {
                Pick(language);
                QApplication::processEvents();
            }
            for (const char* name : {"Command1", "Command2", "Command3"}) {
                const ButtonFit fit = FitOf(Button(name));
                EXPECT_LE(fit.textWidth, fit.room) << scene << ": " << name << " \"" << fit.text.toStdString()
                                                   << "\" needs " << fit.textWidth << " px, has " << fit.room;
            }
            if (language == "Deutsch") {
                // Makes sure that a translated caption was measured; if the translation failed,
                // shorter English texts could pass the width check.
                EXPECT_EQ(Button("Command1")->text(), "Nach neuen Sprachen suchen") << scene;
            }
            // Closed after each scene, so the next one goes through a first showing again.
            Dialog().Unload();
        }
    }
}
