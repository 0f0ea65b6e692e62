// The application settings dialog offscreen in a temporary program folder: its first
// opening, the option buttons filled from the stored values, and what OK and Cancel store,
// the start-at-login entry included.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/mINI.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/Autostart.h"
#include "shell/frmAppSettings.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// The folder and the recorder are members, so they exist before SetUp and are new for each test.
// The dialog is a shared instance, which is why TearDown unloads it: no test may start with the
// choices of another.
class AppSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        modQuindle::InitBranding();
        modLanguages::CreateLang();
        modLanguages::SetCurrentLanguage("English");
        modLanguages::LoadDefaultMessages();
    }
    void TearDown() override { platform::Form::UnloadAll(); }

    void WriteConfig(const QByteArray& text) { folder_.Write("program/AppCfg.cfg", text); }
    QByteArray Config() const { return folder_.Read("program/AppCfg.cfg"); }
    // The default "-" tells a missing key from one stored as "0" or left empty. The file is set on
    // each call because ReadINI reads whichever file was set last.
    QString App(const char* key) const {
        mINI::SetINIFile(folder_.File("program/AppCfg.cfg"), mSettings::kIniBufferSize);
        return mINI::ReadINI("app", QLatin1String(key), "-");
    }
    QString Autostart() const { return platform::ReadAutostartEntry(QStringLiteral("Pellamy")); }
    // The entry's name and the program's file name differ, so both are spelled out. The quotes
    // hold a path with spaces together, and the switch stands outside them.
    QString StartsAs() const { return "\"" + folder_.File("program/Sorvek") + "\" -s"; }

    frmAppSettings& Open() {
        frmAppSettings& dialog = frmAppSettings::Default();
        dialog.Show();
        return dialog;
    }

    TempProgramFolder folder_;
    MsgBoxRecorder boxes_;
};

// With no configuration file, closing means minimizing and the start entry is off. Merely opening
// the dialog must not create the file.
TEST_F(AppSettingsDialog, TheFirstOpeningShowsTheDefaults) {
    frmAppSettings& dialog = Open();
    EXPECT_EQ(dialog.Caption(), "Application Settings");
    EXPECT_FALSE(dialog.chkStartup()->isChecked());
    EXPECT_FALSE(dialog.optClose(0)->isChecked());
    EXPECT_TRUE(dialog.optClose(1)->isChecked());
    EXPECT_EQ(dialog.optClose(0)->text(), "Close Completely.");
    EXPECT_EQ(dialog.optClose(1)->text(), "Minimize to System Tray.");
    EXPECT_EQ(dialog.chkStartup()->text(), "Start Application on Windows Startup.");
    EXPECT_FALSE(QFile::exists(folder_.File("program/AppCfg.cfg")));
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(AppSettingsDialog, TheControlsFollowTheStoredValues) {
    // Each row is the content of the [app] section and the state the three controls must show. The
    // keys autos, close and mins belong to the check box, the first option and the second.
    struct Case {
        const char* app;
        bool startup;
        bool closeCompletely;
        bool minimize;
    };
    const Case cases[] = {
        {"autos=1\r\nclose=1\r\nmins=0\r\n", true, true, false},
        {"autos=0\r\nclose=0\r\nmins=1\r\n", false, false, true},
        {"close=1\r\nmins=1\r\n", false, false, true},             // both: the second wins
        {"close=0\r\nmins=0\r\n", false, false, false},            // neither
        {"autos=x\r\nclose=\r\nmins=2\r\n", false, false, false},  // not numbers: the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        WriteConfig(QByteArray("[app]\r\n") + c.app);
        frmAppSettings& dialog = Open();
        EXPECT_EQ(dialog.chkStartup()->isChecked(), c.startup);
        EXPECT_EQ(dialog.optClose(0)->isChecked(), c.closeCompletely);
        EXPECT_EQ(dialog.optClose(1)->isChecked(), c.minimize);
        // Without this the next round would find the dialog still loaded and not read the new
        // file.
        dialog.Unload();
    }
}

TEST_F(AppSettingsDialog, OkStoresTheChoicesAndWritesOrDeletesTheStartEntry) {
    // The confirm key and the [schdl] section are not the dialog's own. They are here to show that
    // saving changes single keys and does not write the file anew.
    WriteConfig("[app]\r\nconfirm=0\r\n[schdl]\r\nena=1\r\n");
    frmAppSettings& dialog = Open();
    dialog.chkStartup()->setChecked(true);
    dialog.optClose(0)->click();
    EXPECT_FALSE(dialog.optClose(1)->isChecked());  // one group
    dialog.btnOK()->click();
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "Done!");
    EXPECT_EQ(boxes_.Last().prompt, "Application Settings successfully saved to Application Configuration File.");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbInformation);
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(App("autos"), "1");
    EXPECT_EQ(App("close"), "1");
    EXPECT_EQ(App("mins"), "0");
    EXPECT_EQ(App("confirm"), "0");  // the other keys stay
    EXPECT_TRUE(Config().contains("[schdl]\r\nena=1"));
    EXPECT_EQ(Autostart(), StartsAs());

    // The second round goes the other way, in the same instance: the choices just stored must come
    // back, and clearing the check box must remove the start entry.
    Open();
    EXPECT_TRUE(dialog.chkStartup()->isChecked());
    dialog.chkStartup()->setChecked(false);
    dialog.optClose(1)->click();
    dialog.btnOK_Click();
    EXPECT_EQ(App("autos"), "0");
    EXPECT_EQ(App("close"), "0");
    EXPECT_EQ(App("mins"), "1");
    EXPECT_EQ(Autostart(), QString());
    EXPECT_FALSE(QFile::exists(platform::AutostartEntryPath("Pellamy")));
}

// Saving must not fall back to a default when no option is selected; the undecided state is stored
// as it was found.
TEST_F(AppSettingsDialog, NeitherOptionSelectedStoresBothAsZero) {
    WriteConfig("[app]\r\nclose=0\r\nmins=0\r\n");
    frmAppSettings& dialog = Open();
    dialog.btnOK_Click();
    EXPECT_EQ(App("close"), "0");
    EXPECT_EQ(App("mins"), "0");
}

// The whole file is compared, so even rewriting the same values in another form would be noticed.
// Ticking the check box alone must not create the start entry, since only OK does that.
TEST_F(AppSettingsDialog, CancelStoresNothing) {
    const QByteArray stored = "[app]\r\nautos=0\r\nclose=0\r\nmins=1\r\n";
    WriteConfig(stored);
    frmAppSettings& dialog = Open();
    dialog.chkStartup()->setChecked(true);
    dialog.optClose(0)->click();
    dialog.btnCancel()->click();
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Config(), stored);
    EXPECT_EQ(Autostart(), QString());
    EXPECT_EQ(boxes_.Count(), 0);

    // Escape is a Cancel too; the next showing starts from the file again.
    Open();
    dialog.optClose(0)->click();
    QTest::keyClick(dialog.Window(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.IsLoaded());
    EXPECT_EQ(Config(), stored);
    // The click made before Escape is gone, and the stored mins=1 selects the second option again.
    Open();
    EXPECT_TRUE(dialog.optClose(1)->isChecked());
}

}  // namespace
