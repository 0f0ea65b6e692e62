// The splash window's hand-over to the main window: its ticks, the machine-wide switch
// that hides it, the tray switch and the first-run dialog.
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/mRegistry.h"
#include "core/modQuindle.h"
#include "core/platform/MachineStore.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::WaitUntil;

namespace {

using namespace main_window_tests;

// Runs the real splash through its whole life and checks what it leaves behind. Each test prepares
// the start conditions first (a machine-wide value, the command line or the user's settings), then
// calls Load() and lets the event loop deliver the timer's ticks until the main window appears.
// The splash and the main window are shared Default() instances, so a test reads the outcome from
// them rather than from a return value.
class Splash : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        // Set before a test calls Load(), so that the seventy-five ticks pass in a fraction of a
        // second.
        frmSplash::SetTickInterval(1);
    }
    QString SplashKey() const {
        return mRegistry::MachineKeyPath(modQuindle::VersionInfo().productName, mRegistry::kSettingsSection);
    }
};

TEST_F(Splash, ShowsThenHandsOverToTheMainWindowAfterSeventyFiveTicks) {
    frmSplash& splash = frmSplash::Default();
    int ticks = 0;
    splash.Load();
    ASSERT_TRUE(splash.IsLoaded());
    QObject::connect(splash.Timer2(), &QTimer::timeout, &scope_, [&] { ++ticks; });
    EXPECT_TRUE(splash.IsVisible());
    // Ticks arrive only while events are processed, so right after Load() the main window cannot
    // be there yet.
    EXPECT_FALSE(frmMain::Default().IsLoaded());
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsLoaded(); }));
    EXPECT_TRUE(frmMain::Default().IsVisible());
    EXPECT_FALSE(splash.IsVisible());
    EXPECT_TRUE(splash.IsLoaded());  // hidden, loaded until the main window goes
    EXPECT_EQ(splash.intTemp, 150);
    EXPECT_FALSE(splash.Timer2()->isActive());
    EXPECT_EQ(modQuindle::ProgramName, "Tolvane");
    frmMain::Default().Unload();
    EXPECT_FALSE(splash.IsLoaded());
}

TEST_F(Splash, ChkSplashOneHidesItButTheMainWindowStillComes) {
    platform::MachineStore::CreateKey(SplashKey());
    platform::MachineStore::SetString(SplashKey(), "chkSplash", "1");
    frmSplash& splash = frmSplash::Default();
    splash.Load();
    EXPECT_FALSE(splash.IsVisible());
    EXPECT_TRUE(splash.Suppressed());
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsVisible(); }));
    // The count runs to the same end as with a visible splash: hiding it does not shorten the
    // start.
    EXPECT_EQ(splash.intTemp, 150);
}

TEST_F(Splash, ADamagedChkSplashValueDoesNotStopTheStart) {
    platform::MachineStore::CreateKey(SplashKey());
    // The number is the one that hides the splash, but stored as a DWORD instead of a string; it
    // then counts as not set and the splash shows.
    platform::MachineStore::SetDword(SplashKey(), "chkSplash", 1);
    frmSplash& splash = frmSplash::Default();
    splash.Load();
    EXPECT_TRUE(splash.IsVisible());
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsVisible(); }));
}

// Unloaded while it counts (the program ends meanwhile), the splash hands over no more:
// its timer stops with it, though its widgets are deleted only later.
TEST_F(Splash, AnUnloadedSplashHandsOverNoMore) {
    frmSplash& splash = frmSplash::Default();
    splash.Load();
    // A QPointer turns null when the timer is deleted, so the check after Unload() holds whether
    // the timer is merely stopped or already gone.
    const QPointer<QTimer> timer = splash.Timer2();
    ASSERT_TRUE(timer && timer->isActive());
    splash.Unload();
    EXPECT_FALSE(timer && timer->isActive());
    // As long as a timer of its interval takes to tick as often as the hand-over needs.
    testing_support::RunIntervals(1, 75);
    EXPECT_FALSE(frmMain::Default().IsLoaded());
}

TEST_F(Splash, WithTheTraySwitchTheMainWindowStaysHidden) {
    // Has to precede Load(), as the main window comes up on its own once the ticks are done.
    frmMain::SetCommandLine("-s");
    frmSplash& splash = frmSplash::Default();
    splash.Load();
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsLoaded(); }));
    Settle();
    EXPECT_FALSE(frmMain::Default().IsVisible());
    EXPECT_TRUE(frmMain::Default().IsInTray());
    EXPECT_FALSE(splash.IsVisible());
    EXPECT_EQ(tray_.balloons.size(), 1);
}

TEST_F(Splash, TheFirstRunDialogIsNotCoveredByTheSplash) {
    // The temporary QSettings is destroyed at the end of the statement, which writes the removal
    // out before the splash loads.
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    // Starts as true so that the test fails if the dialog never appears and the callback never
    // runs.
    bool splashVisibleWithDialog = true;
    testing_support::ModalAnswer answer(testing_support::ShownForm(frmLanguage::Default()), [&](QWidget*) {
        // Read before the click, while the dialog is still up.
        splashVisibleWithDialog = frmSplash::Default().IsVisible();
        frmLanguage::Default().Command2_Click();
    });
    frmSplash::Default().Load();
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsVisible(); }));
    EXPECT_TRUE(answer.Seen());
    EXPECT_FALSE(splashVisibleWithDialog);
}

}  // namespace
