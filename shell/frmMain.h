#pragma once
// The main window: a tabbed multiple-document frame with the menu bar, the toolbar strip
// Picture1, the docked option pane "frmOptionBar" with the category tree, a status bar
// of four panels, the notification-area icon and the scheduler clock tmrSchedule (the
// interval timer of the Ticklet control library).
//
// Its load prepares the program folder ("Data", "feeds.fdb" from "default.fdb"), docks
// the option pane, arms the clock, creates the localisation object and translates the
// window, and runs the start switch "-s" and the first-run steps (language dialog, help).
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "core/platform/Form.h"

class ISysTray;
class QAction;
class QDockWidget;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;
class QTextBrowser;
class QTimer;
class QToolButton;

namespace platform {
class HostedControl;
}

class frmMain : public QObject, public platform::Form {
    Q_OBJECT

public:
    // The one default instance (created on first use, never destroyed).
    static frmMain& Default();
    // A copy that only builds the window with its design texts and runs none of the
    // start-up steps. The language file writer reads the main window's texts from it
    // when the program's own main window is not loaded.
    static frmMain& DesignCopy();
    ~frmMain() override;

    // The start switches: the whole command line after the program name, its arguments
    // joined by one blank. "-s" and "-debug" count only when they are all of it.
    static void SetCommandLine(const QString& commandLine);
    static QString CommandLine();
    static QString JoinArguments(int argc, const char* const* argv);

    // What ends the program once the main window has unloaded. The default quits at once
    // when no other window is open, else when the last one closes. Returns the previous
    // one; an empty function restores the default.
    using ProgramEnd = std::function<void()>;
    static ProgramEnd SetProgramEnd(ProgramEnd end);
    // What ends the program at once, whatever is still open or waiting (EndProgram). The
    // default leaves every event loop, nested ones included. Returns the previous one; an
    // empty function restores the default.
    static ProgramEnd SetProgramExit(ProgramEnd exit);

    // The scheduler clock's interval for each index of the interval list, in milliseconds.
    static constexpr std::array<qint32, 7> kScheduleIntervals{300000,  600000,  900000,  1800000,
                                                              2700000, 3600000, 10800000};
    static constexpr qint32 kDebugInterval = 60000;

    // ---- Public operations ----

    // Re-arms the clock from the scheduler settings (read again when bReadSettings).
    void EnableSchedule(bool bReadSettings);
    // Shows the tray icon (the first time with its balloon) and hides the window. Where
    // the desktop has no notification area the window is only minimised.
    void AddToSystemTray();
    // One tray command by its key: "show", "add_feed", "email_settings",
    // "scheduler_settings", "app_settings", "help_file", "help_email", "help_website",
    // "close"; any other key does nothing.
    void HandleSystrayMenu(const QString& sKey);
    // Opens the product's web site.
    void cmdWebsite_Click();
    // Ends the program without a question, for a close that cannot wait for the user: the
    // desktop session ends (mode AppWindows) or a signal asks (mode TaskManager). The main
    // window unloads in its usual order, every other window follows, and the program
    // leaves its event loops, also from inside a scheduled check's wait or a modal box.
    // An end asked for during a step of the start (StartStep) unloads the windows once the
    // step has returned.
    void EndProgram(platform::UnloadMode mode);
    bool EndingProgram() const { return endingProgram_; }

    // A step of the program's start that cannot look after an end asked for in its midst
    // runs while one of these lives: the splash's load, whose first show runs events before
    // the event loop does. An end asked for meanwhile (EndProgram) waits until the
    // outermost step has returned, so that no window is unloaded under the code that
    // builds or shows it. (The main window's load looks after itself: it stops after any
    // of its steps that runs events.)
    class StartStep {
    public:
        StartStep();
        ~StartStep();
        StartStep(const StartStep&) = delete;
        StartStep& operator=(const StartStep&) = delete;
    };
    // One scheduled check (the clock's tick, or "Execute Schedule Now").
    void tmrSchedule_Timer();

    // ---- Commands of the menus and the toolbar ----
    void mnuFileItem_Click(int index);
    void mnuCatNew_Click();
    void mnuCatEdit_Click();
    void mnuCatDel_Click();
    void mnuCatRefresh_Click();
    void mnuFeedsAdd_Click();
    void mnuFeedsCheck_Click();
    void mnuFeedsOpen_Click();
    void mnuFeedsEdit_Click();
    void mnuFeedsDel_Click();
    void mnuToolsEmailSettings_Click();
    void mnuToolsSchedule_Click();
    void mnuToolsAppSettings_Click();
    void mnuFeedItemEmail_Click();
    void mnuToolsExecuteSchedule_Click();
    void mnuToolsOptionBar_Click();
    void cmdToggle_Click();
    void mnuLanguageItem_Click(int index);
    void mnuHelpFile_Click();
    void mnuAboutItem_Click(int index);
    void mnuHelpWebsite_Click();
    void mnuFeedItemShow_Click();
    void mnuFeedItemOnline_Click();
    void mnuFeedItemDel_Click();
    void mnuFeedItemExport_Click(int index);

    // ---- The tab strip of the feed windows ----
    // Routes the close buttons of the tabs to oTabs_CloseWindow (once per tab strip).
    void AttachTabStrip();
    // Adds a window to the work area as a tab of its own. The menu's shortcut keys keep
    // working while the focus is inside it.
    void AddTabWindow(QMdiSubWindow* window);
    // A tab's close button: closes that tab's window, unless it is a feed window that
    // is still loading or checking ("MSG_BUSY").
    void oTabs_CloseWindow(int index);
    // Ctrl+W: the close button of the current window's tab.
    void CloseCurrentTab();
    // Brings each tab's text and tooltip up to date with its window's caption.
    void oTabs_Refresh();

    // ---- Tray events ----
    void oSysTray_MouseUp(int button);
    void oSysTray_MouseDblClick();

    // ---- Parts that other windows and tests reach ----
    QMainWindow* MainWindow() const;
    QMdiArea* MdiArea() const;
    // The tab strip of the feed windows (present once a window is open).
    QTabBar* oTabs() const;
    QDockWidget* ucFormDock() const;
    QToolButton* cmdWebsite() const;
    // A menu item by name and index (-1 outside an indexed group), or nullptr.
    QAction* MenuItem(const QString& name, int index = -1) const;
    // A menu (a drop-down of the menu bar or a context menu) by name, or nullptr.
    QMenu* Menu(const QString& name) const;
    // Status bar panel 1 to 4.
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    // The scheduler clock; nullptr when the control library could not be loaded.
    platform::HostedControl* tmrSchedule() const { return tmrSchedule_.get(); }
    // The tray icon; nullptr until the window first goes to the notification area.
    ISysTray* oSysTray() const { return oSysTray_.get(); }
    // True while the window is hidden behind the tray icon.
    bool IsInTray() const;
    // True between the start and the end of a scheduled check.
    bool Checking() const { return checking_; }

signals:
    // A scheduled check has begun or has ended (also when it ended after an unload).
    void scheduleStarted();
    void scheduleFinished();

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    bool OnQueryUnload(platform::UnloadMode mode) override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit frmMain(bool designCopy);

    // The close decision for every way of closing; true lets the close go ahead.
    bool MDIForm_QueryUnload(platform::UnloadMode mode);
    void MDIForm_Resize();
    void LayoutToolbar();
    void CloseFromTray();
    // Unloads the windows that live inside the main window (feed windows, the option pane,
    // dialogs it owns) before it goes.
    void UnloadChildWindows();
    // The program's end: the main window unloads in its usual order, every other window
    // follows.
    void UnloadForEnd(platform::UnloadMode mode);
    void tmrSchedule_Event(const QString& name, const QVariantList& arguments);
    void tmrSchedule_StartTimer(qint32 interval);
    void tmrSchedule_StopTimer();
    void ucFormDock_PanelClosed();
    void OptionBarToggled(bool checked);

    void BuildMenus(QMainWindow* window);
    void BuildToolbar(QMainWindow* window);
    void BuildStatusBar(QMainWindow* window);
    void CreateScheduleClock();
    // Tells the user when the clock could not be created, then arms it from the settings.
    void ArmScheduleClock();
    // Disables the clock (its stop entry is logged) and lets it go.
    void StopScheduleClock();
    void PrepareProgramFolder();
    void DockOptionPane();
    void ShowBanner();
    void UpdateTimePanel();
    void SetClockEnabled(bool enabled);
    void SetClockInterval(qint32 milliseconds);

    const bool designCopy_;
    QPointer<QMdiArea> mdiArea_;
    QPointer<QDockWidget> ucFormDock_;
    QPointer<QWidget> picture1_;
    QPointer<QToolButton> cmdWebsite_;
    QPointer<QLabel> wbPicture_;
    QPointer<QTextBrowser> wbBanner_;
    std::array<QPointer<QLabel>, 4> panels_;
    QPointer<QTimer> timePanelTimer_;
    std::unique_ptr<platform::HostedControl> tmrSchedule_;
    QString clockError_;
    std::unique_ptr<ISysTray> oSysTray_;
    bool hiddenInTray_ = false;
    bool checking_ = false;
    // The close reminder is open: a second close request waits for its answer.
    bool askingToClose_ = false;
    bool endingProgram_ = false;
    // Raised by every unload: a check that began before it must leave the window alone.
    int generation_ = 0;
};
