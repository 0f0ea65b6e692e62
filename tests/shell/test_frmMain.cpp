// The main window driven offscreen in a temporary program folder: its load (program
// folder, tree, status bar, language, first run), the start switches, the scheduler clock
// hosted from the real control library, the tray icon (a fake: there is no tray here),
// the option pane toggle, and the splash window's hand-over.
#include <QAction>
#include <QDate>
#include <QDockWidget>
#include <QFile>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

#include "ShellTestSupport.h"
#include "core/LanguageFile.h"
#include "core/mINI.h"
#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/MachineStore.h"
#include "core/platform/ShellOpen.h"
#include "core/platform/TreeView.h"
#include "feeds/NotificationPopup.h"
#include "feeds/mScheduler.h"
#include "shell/SysTray.h"
#include "shell/Twips.h"
#include "shell/frmAbout.h"
#include "shell/frmAppSettings.h"
#include "shell/frmConfirmClose.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmOptionBar.h"
#include "shell/frmScheduler.h"
#include "shell/frmSplash.h"
#include "shell/modShutdown.h"
#include "support/HttpTestServer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

using modLanguages::Lang;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;
using testing_support::WaitUntil;

namespace {

// Everything the fake tray was told, and what the test wants it to report.
struct TrayState {
    int created = 0;
    bool available = true;
    bool visible = false;
    QString toolTip;
    QString balloonTitle;
    QString balloonText;
    QList<int> balloons;  // display times of the balloons shown
    QList<QMenu*> popups;
};

class FakeTray : public ISysTray {
public:
    explicit FakeTray(TrayState& state) : state_(state) { ++state_.created; }
    bool IsAvailable() const override { return state_.available; }
    void SetToolTip(const QString& text) override { state_.toolTip = text; }
    void SetIcon(const QIcon&) override {}
    void SetBalloonTitle(const QString& title) override { state_.balloonTitle = title; }
    void SetBalloonText(const QString& text) override { state_.balloonText = text; }
    void SetVisible(bool visible) override { state_.visible = visible; }
    bool IsVisible() const override { return state_.visible; }
    void ShowBalloon(int milliseconds) override { state_.balloons << milliseconds; }
    void PopupMenu(QMenu* menu) override { state_.popups << menu; }

private:
    TrayState& state_;
};

QString ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QString DeliveredItem(const QString& language, const QString& key) {
    QString text;
    QStringList lines;
    if (!LanguageFile::Read(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), text)) return {};
    if (!LanguageFile::FindItems(text, language, lines)) return {};
    QString item;
    LanguageFile::FindItem(lines, key, item);
    return item;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempProgramFolder>();
        // Not a first run unless a test says so.
        shell_tests::ResetProgramState();
        shell_tests::PlaceControlLibrary(*folder_);
        QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/default.fdb"), File("default.fdb"));
        previousOpener_ = platform::SetShellOpener([this](const QString& target) {
            opened_ << target;
            return true;
        });
        previousFactory_ = SysTray::SetFactory([this] { return std::make_unique<FakeTray>(tray_); });
        previousEnd_ = frmMain::SetProgramEnd([this] { ++programEnds_; });
        previousExit_ = frmMain::SetProgramExit([this] { ++programExits_; });
        Write("AppCfg.cfg", kCloseAtOnce);
    }

    void TearDown() override {
        scopeOwner_.reset();
        platform::Form::UnloadAll();
        Settle();
        platform::SetShellOpener(std::move(previousOpener_));
        SysTray::SetFactory(std::move(previousFactory_));
        frmMain::SetProgramEnd(std::move(previousEnd_));
        frmMain::SetProgramExit(std::move(previousExit_));
        frmMain::SetCommandLine(QString());
        frmSplash::SetTickInterval(2);
        mSettings::SetEnableScheduleHook(nullptr);
        folder_.reset();
    }

    // Files of the program folder.
    QString File(const QString& name) const { return folder_->File("program/" + name); }
    void Write(const QString& name, const QByteArray& bytes) const { folder_->Write("program/" + name, bytes); }
    QByteArray Read(const QString& name) const { return folder_->Read("program/" + name); }

    static void Settle() { shell_tests::Settle(); }

    // Tests of other behaviour close the window without the reminder: closing ends the
    // program at once. The closing tests write their own section "app".
    static constexpr const char* kCloseAtOnce = "[app]\r\nconfirm=0\r\nclose=1\r\n";

    void WriteScheduler(int enabled, int interval) {
        const QString schdl = QStringLiteral("[schdl]\r\nena=%1\r\nfrq=%2\r\n").arg(enabled).arg(interval);
        Write("AppCfg.cfg", kCloseAtOnce + schdl.toUtf8());
    }

    frmMain& LoadMain() {
        frmMain& main = frmMain::Default();
        main.Load();
        return main;
    }

    QString Log() const { return ReadFile(mScheduler::LogPath()); }

    qint32 ClockInterval() { return frmMain::Default().tmrSchedule()->Property(QStringLiteral("Interval")).toInt(); }
    bool ClockEnabled() { return frmMain::Default().tmrSchedule()->Property(QStringLiteral("Enabled")).toBool(); }

    std::unique_ptr<TempProgramFolder> folder_;
    // Connections to the window's signals end with the test (the window outlives it).
    std::unique_ptr<QObject> scopeOwner_ = std::make_unique<QObject>();
    QObject& scope_ = *scopeOwner_;
    TrayState tray_;
    QStringList opened_;
    int programEnds_ = 0;
    int programExits_ = 0;
    platform::ShellOpener previousOpener_;
    SysTray::Factory previousFactory_;
    frmMain::ProgramEnd previousEnd_;
    frmMain::ProgramEnd previousExit_;
};

// ---- Load ----------------------------------------------------------------------------

TEST_F(MainWindow, LoadPreparesTheProgramFolderTreeStatusBarAndBranding) {
    frmMain& main = LoadMain();
    ASSERT_TRUE(main.IsLoaded());

    EXPECT_TRUE(QFileInfo(File("Data")).isDir());
    EXPECT_EQ(Read("feeds.fdb"), Read("default.fdb"));

    // The tree from the seeded database: root, then the categories in name order.
    platform::QtTreeView* tree = frmOptionBar::Default().Tree();
    ASSERT_NE(tree, nullptr);
    const platform::TreeNode root = tree->Find("main");
    ASSERT_TRUE(root);
    EXPECT_EQ(tree->Text(root), "Subscribed Feeds");
    QStringList categories;
    for (const platform::TreeNode& n : tree->Children(root)) categories << tree->Text(n);
    EXPECT_EQ(categories, QStringList({"Comics", "News", "Podcasts", "Technology"}));
    EXPECT_EQ(main.ucFormDock()->widget(), frmOptionBar::Default().Window());
    EXPECT_TRUE(main.MenuItem("mnuToolsOptionBar")->isChecked());

    EXPECT_EQ(main.PanelText(1), "Pellamy");
    EXPECT_EQ(main.PanelText(2), QLocale().toString(QDate::currentDate(), "dddd, dd MMMM yyyy"));
    EXPECT_FALSE(main.PanelText(3).isEmpty());
    EXPECT_EQ(main.PanelText(4), "Status: Ready!");

    // Branding wins over the translation of the caption and the web-site button.
    EXPECT_EQ(main.Caption(), "Tolvane by Tolvane");
    EXPECT_EQ(main.cmdWebsite()->text(), "Visit " + modQuindle::Website);
    EXPECT_EQ(modLanguages::CurrentLanguage(), "English");
    EXPECT_EQ(Lang().getMessages("MSG_MINIMIZED"), "Is minimized here!");
    EXPECT_EQ(main.MdiArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_TRUE(main.MdiArea()->tabsClosable());
    EXPECT_EQ(tray_.created, 0);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(MainWindow, AnExistingDatabaseAndAFileNamedDataAreLeftAlone) {
    Write("feeds.fdb", "");
    Write("Data", "not a folder");
    MsgBoxRecorder boxes;
    LoadMain();
    // The tree reports the empty database; nothing replaces it.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Invalid Database File Format!");
    EXPECT_EQ(Read("feeds.fdb"), QByteArray());
    EXPECT_TRUE(QFileInfo(File("Data")).isFile());
}

TEST_F(MainWindow, WithoutASeedTheDatabaseStartsEmpty) {
    QFile::remove(File("default.fdb"));
    LoadMain();
    platform::QtTreeView* tree = frmOptionBar::Default().Tree();
    EXPECT_EQ(tree->Count(), 1);  // the root alone
}

TEST_F(MainWindow, ADataFolderThatCannotBeCreatedIsReportedOnce) {
    // A dangling link in its place: nothing can create the folder there.
    ASSERT_TRUE(QFile::link(File("nowhere/at/all"), File("Data")));
    MsgBoxRecorder boxes;
    frmMain& main = LoadMain();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Data Folder Missing!");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbExclamation);
    EXPECT_TRUE(boxes.Last().prompt.contains("Data"));
    EXPECT_TRUE(main.IsLoaded());
}

TEST_F(MainWindow, TranslatesItselfButKeepsTheBrandedCaption) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("Deutsch"));
    frmMain& main = LoadMain();
    const QString file = DeliveredItem("Deutsch", "FRMMAIN_MNUFILE0");
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(main.Menu("mnuFile")->title(), file);
    EXPECT_EQ(main.MenuItem("mnuCatNew")->text(), DeliveredItem("Deutsch", "FRMMAIN_MNUCATNEW0"));
    EXPECT_EQ(main.MenuItem("mnuFileItem", 0)->text(), DeliveredItem("Deutsch", "FRMMAIN_MNUFILEITEM0"));
    EXPECT_EQ(main.Caption(), "Tolvane by Tolvane");
    EXPECT_EQ(main.cmdWebsite()->text(), "Visit " + modQuindle::Website);
    EXPECT_EQ(modLanguages::CurrentLanguage(), "Deutsch");
}

TEST_F(MainWindow, MenuTreeWithShortcutsAndHiddenContextMenus) {
    frmMain& main = LoadMain();
    QStringList bar;
    for (QAction* a : main.MainWindow()->menuBar()->actions()) bar << a->text().remove('&');
    EXPECT_EQ(bar, QStringList({"File", "Feed Manager", "Tools", "Languages", "Help", "About"}));

    struct Item {
        const char* name;
        int index;
        const char* caption;
        QKeySequence shortcut;
    };
    const Item items[] = {
        {"mnuFileItem", 0, "Exit", {}},
        {"mnuCatNew", -1, "Add New Category", QKeySequence("Ctrl+C")},
        {"mnuCatNewFeed", -1, "Add New Feed", QKeySequence("Ctrl+N")},
        {"mnuCatRefresh", -1, "Refresh", QKeySequence("F5")},
        {"mnuToolsEmailSettings", -1, "Email Settings", QKeySequence("Ctrl+F3")},
        {"mnuToolsSchedule", -1, "Scheduler", QKeySequence("Ctrl+F4")},
        {"mnuToolsSendByEmail", -1, "Send by Email", QKeySequence("F3")},
        {"mnuToolsExecuteSchedule", -1, "Execute Schedule Now", QKeySequence("F9")},
        {"mnuToolsOptionBar", -1, "Option Bar", QKeySequence("F4")},
        {"mnuHelpFile", -1, "View Help", QKeySequence("F1")},
        {"mnuHelpWebsite", -1, "Visit our Website", QKeySequence("Shift+F1")},
        {"mnuAboutItem", 0, "About this software", {}},
        {"mnuFeedItemShow", -1, "Show ", {}},
        {"mnuFeedItemExport", 1, "Export to TXT", {}},
        {"mnuSysTrayExit", -1, "Close", {}},
    };
    for (const Item& i : items) {
        SCOPED_TRACE(i.name);
        QAction* a = main.MenuItem(i.name, i.index);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), i.caption);
        EXPECT_EQ(a->shortcut(), i.shortcut);
    }
    // The context menus never show in the menu bar; each has its default item.
    for (const char* hidden : {"mnuFeeds", "mnuFeedItem", "mnuSysTray"}) {
        SCOPED_TRACE(hidden);
        ASSERT_NE(main.Menu(hidden), nullptr);
        EXPECT_FALSE(main.MainWindow()->menuBar()->actions().contains(main.Menu(hidden)->menuAction()));
    }
    EXPECT_EQ(main.Menu("mnuFeeds")->defaultAction(), main.MenuItem("mnuFeedsCheck"));
    EXPECT_EQ(main.Menu("mnuFeedItem")->defaultAction(), main.MenuItem("mnuFeedItemShow"));
    EXPECT_EQ(main.Menu("mnuSysTray")->defaultAction(), main.MenuItem("mnuSysTrayShow"));
    EXPECT_FALSE(main.FindControl("mnuToolsLine2")->object.isNull());
    EXPECT_FALSE(qobject_cast<QAction*>(main.FindControl("mnuToolsLine2")->object)->isVisible());
}

TEST_F(MainWindow, OptionBarCommandAndThePanesOwnCloseButton) {
    frmMain& main = LoadMain();
    main.MainWindow()->show();
    QAction* bar = main.MenuItem("mnuToolsOptionBar");
    main.mnuToolsOptionBar_Click();
    EXPECT_FALSE(bar->isChecked());
    EXPECT_FALSE(main.ucFormDock()->isVisible());
    main.cmdToggle_Click();
    EXPECT_TRUE(bar->isChecked());
    EXPECT_TRUE(main.ucFormDock()->isVisible());
    // Closed by the user: the mark goes, and the command shows the pane again.
    main.ucFormDock()->close();
    EXPECT_FALSE(bar->isChecked());
    main.mnuToolsOptionBar_Click();
    EXPECT_TRUE(bar->isChecked());
    EXPECT_TRUE(main.ucFormDock()->isVisible());
}

TEST_F(MainWindow, WebsiteButtonKeepsItsRightEdgeNearTheWindowsRightEdge) {
    frmMain& main = LoadMain();
    QMainWindow* window = main.MainWindow();
    window->setWindowState(Qt::WindowNoState);
    window->show();
    for (int width : {1200, 700, 300}) {
        SCOPED_TRACE(width);
        window->resize(width, 500);
        Settle();
        const double outer = Twips::FromPixelsX(window->frameGeometry().width());
        const QToolButton* website = main.cmdWebsite();
        EXPECT_GE(website->x(), Twips::ToPixelsX(8700));
        const int expected = Twips::ToPixelsX(std::fabs(outer - Twips::FromPixelsX(website->x()) - 200));
        EXPECT_NEAR(website->width(), expected, 1);
        EXPECT_GT(website->width(), 0);
    }
}

TEST_F(MainWindow, ToolbarButtonsMakeRoomForLongerCaptions) {
    frmMain& main = LoadMain();
    main.Window()->show();
    auto* addCat = qobject_cast<QToolButton*>(main.FindControl("cmdAddCat")->object);
    auto* toggle = qobject_cast<QToolButton*>(main.FindControl("cmdToggle")->object);
    ASSERT_NE(addCat, nullptr);
    addCat->setText("Eine sehr lange neue Kategorie");
    Settle();
    EXPECT_GE(addCat->width(), addCat->sizeHint().width());
    EXPECT_GT(toggle->x(), addCat->geometry().right());
    EXPECT_GT(main.cmdWebsite()->x(), qobject_cast<QWidget*>(main.FindControl("cmdSchedule")->object)->geometry().right());
}

// ---- First run ---------------------------------------------------------------------------

TEST_F(MainWindow, FirstRunStoresEnglishShowsTheLanguageDialogAndOpensTheHelpOnce) {
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    Write("Help.chm", "help");
    QString languageWhileOpen;
    const auto answerLanguageDialog = [&](QWidget*) {
        languageWhileOpen = mRegistry::GetUserSetting(mRegistry::kLanguage);
        frmLanguage::Default().Command2_Click();
    };
    auto answer = std::make_unique<testing_support::ModalAnswer>(
        testing_support::ShownForm(frmLanguage::Default()), answerLanguageDialog);
    frmMain& main = LoadMain();
    ASSERT_TRUE(main.IsLoaded());
    EXPECT_TRUE(answer->Seen());
    EXPECT_EQ(languageWhileOpen, "English");  // stored before the dialog opened
    EXPECT_EQ(mRegistry::GetUserSetting(mRegistry::kLanguage), "English");
    EXPECT_EQ(opened_, QStringList({File("Help.chm")}));
    EXPECT_EQ(mRegistry::GetUserSetting(mRegistry::kShowHelp), "0");

    // The next start is no first run: no dialog, no help.
    main.Unload();
    Settle();
    answer = std::make_unique<testing_support::ModalAnswer>(testing_support::ShownForm(frmLanguage::Default()),
                                                            answerLanguageDialog);
    LoadMain();
    EXPECT_FALSE(answer->Seen());
    EXPECT_EQ(opened_.size(), 1);
}

TEST_F(MainWindow, TheClockIsArmedBeforeTheFirstRunDialogOpens) {
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    WriteScheduler(1, 1);
    bool armedWhileOpen = false;
    QString logWhileOpen;
    testing_support::ModalAnswer answer(testing_support::ShownForm(frmLanguage::Default()), [&](QWidget*) {
        armedWhileOpen = ClockEnabled();
        logWhileOpen = Log();
        frmLanguage::Default().Command2_Click();
    });
    LoadMain();
    EXPECT_TRUE(answer.Seen());
    EXPECT_TRUE(armedWhileOpen);
    EXPECT_TRUE(logWhileOpen.contains("Interval = 10 min")) << logWhileOpen.toStdString();
}

TEST_F(MainWindow, AnEmptyStoredLanguageCountsAsAFirstRun) {
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QString());
    testing_support::ModalAnswer answer(testing_support::ShownForm(frmLanguage::Default()),
                                        [&](QWidget*) { frmLanguage::Default().Command2_Click(); });
    LoadMain();
    EXPECT_TRUE(answer.Seen());
    EXPECT_EQ(mRegistry::GetUserSetting(mRegistry::kLanguage), "English");
}

TEST_F(MainWindow, FirstStartWithoutHelpFileStillMarksTheHelpShown) {
    mRegistry::SaveUserSetting(mRegistry::kShowHelp, QStringLiteral("1"));
    LoadMain();
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(mRegistry::GetUserSetting(mRegistry::kShowHelp), "0");
}

// ---- Start switches -----------------------------------------------------------------------

TEST_F(MainWindow, OnlyTheExactSwitchStartsInTheTray) {
    struct Case {
        const char* commandLine;
        bool inTray;
    };
    const Case cases[] = {{"-s", true}, {"-S", false}, {" -s", false}, {"-s ", false},
                          {"-s -debug", false}, {"-debug", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        tray_ = TrayState{};
        frmMain::SetCommandLine(QString::fromLatin1(c.commandLine));
        frmMain& main = LoadMain();
        EXPECT_EQ(main.IsInTray(), c.inTray);
        EXPECT_EQ(tray_.created, c.inTray ? 1 : 0);
        if (c.inTray) {
            EXPECT_FALSE(main.Window()->isVisible());
            EXPECT_TRUE(tray_.visible);
            EXPECT_EQ(tray_.toolTip, "Pellamy");
            EXPECT_EQ(tray_.balloonTitle, "Tolvane Is minimized here!");
            EXPECT_EQ(tray_.balloonText, Lang().getMessages("MSG_TRAY"));
            EXPECT_EQ(tray_.balloons, QList<int>({5000}));
        }
        main.Unload();
        Settle();
        EXPECT_FALSE(tray_.visible);  // the unload removes the icon
    }
}

TEST_F(MainWindow, TheTrayBalloonSpeaksTheUsersLanguage) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QString::fromUtf8("Français"));
    frmMain::SetCommandLine("-s");
    LoadMain();
    QString minimized = DeliveredItem(QString::fromUtf8("Français"), "MSG_MINIMIZED");
    ASSERT_FALSE(minimized.isEmpty());
    minimized[0] = minimized[0].toUpper();
    EXPECT_EQ(tray_.balloonTitle, "Tolvane " + minimized);
}

TEST_F(MainWindow, WithoutANotificationAreaTheWindowIsOnlyMinimised) {
    tray_.available = false;
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    EXPECT_FALSE(main.IsInTray());
    EXPECT_TRUE(main.Window()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(tray_.balloons.isEmpty());
}

// ---- Tray ---------------------------------------------------------------------------------

TEST_F(MainWindow, MinimisingHidesBehindTheIconWithOneBalloonPerRun) {
    frmMain& main = LoadMain();
    QWidget* window = main.Window();
    window->show();
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 2000));
    EXPECT_TRUE(main.IsInTray());
    EXPECT_EQ(tray_.balloons.size(), 1);

    main.HandleSystrayMenu("show");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(main.MenuItem("mnuSysTrayShow")->text(), "Hide");

    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 2000));
    EXPECT_EQ(tray_.balloons.size(), 1);
    EXPECT_EQ(tray_.created, 1);
    EXPECT_EQ(main.MenuItem("mnuSysTrayShow")->text(), "Show");
}

TEST_F(MainWindow, TheShowKeyFollowsTheWindowNotTheCaption) {
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    QWidget* window = main.Window();
    // A translated caption must not make the first "show" hide the hidden window.
    main.MenuItem("mnuSysTrayShow")->setText("Anzeigen");
    main.HandleSystrayMenu("show");
    EXPECT_TRUE(window->isVisible());
    main.HandleSystrayMenu("show");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(main.MenuItem("mnuSysTrayShow")->text(), "Show");
    // A double-click with any button toggles.
    emit main.oSysTray()->MouseDblClick();
    EXPECT_TRUE(window->isVisible());
    emit main.oSysTray()->MouseDblClick();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, TrayMenuComesUpOnTheRightButtonOnly) {
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    ISysTray* tray = main.oSysTray();
    ASSERT_NE(tray, nullptr);
    emit tray->MouseUp(1);
    emit tray->MouseUp(4);
    EXPECT_TRUE(tray_.popups.isEmpty());

    frmOptionBar::Default().Tree()->SetSelectedNode(platform::TreeNode());
    emit tray->MouseUp(2);
    ASSERT_EQ(tray_.popups.size(), 1);
    EXPECT_EQ(tray_.popups[0], main.Menu("mnuSysTray"));
    EXPECT_EQ(tray_.popups[0]->defaultAction(), main.MenuItem("mnuSysTrayShow"));
    EXPECT_FALSE(main.MenuItem("mnuSysTrayAddFeed")->isEnabled());

    platform::QtTreeView* tree = frmOptionBar::Default().Tree();
    tree->SetSelectedNode(tree->Find("main"));
    emit tray->MouseUp(2);
    EXPECT_TRUE(main.MenuItem("mnuSysTrayAddFeed")->isEnabled());
}

TEST_F(MainWindow, TrayKeysOpenHelpMailAndWebSite) {
    Write("Help.chm", "help");
    frmMain& main = LoadMain();
    struct Case {
        const char* key;
        QString opened;
    };
    const Case cases[] = {
        {"help_file", File("Help.chm")},
        {"help_email", "mailto:" + modQuindle::VersionInfo().supportMail},
        {"help_website", modQuindle::VersionInfo().familyWebsite},
        {"HELP_FILE", QString()},
        {"bogus", QString()},
        {"", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        opened_.clear();
        main.HandleSystrayMenu(QString::fromLatin1(c.key));
        EXPECT_EQ(opened_, c.opened.isEmpty() ? QStringList() : QStringList({c.opened}));
        EXPECT_TRUE(main.IsLoaded());
    }
    EXPECT_EQ(main.MenuItem("mnuSysTrayContactUs")->text(), "Contact Us");
    EXPECT_EQ(main.MenuItem("mnuSysTrayWebsite")->text(), "Visit Product Website");
}

TEST_F(MainWindow, TrayCloseEndsTheProgramAndClosesEveryWindow) {
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    frmAbout::Default().Show();
    main.HandleSystrayMenu("close");
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(frmAbout::Default().IsLoaded());
    EXPECT_FALSE(frmOptionBar::Default().IsLoaded());
    EXPECT_FALSE(tray_.visible);
    ASSERT_TRUE(WaitUntil([&] { return programEnds_ == 1; }, 2000));
}

TEST_F(MainWindow, FileExitAndTheCloseBoxEndTheProgram) {
    frmMain& main = LoadMain();
    main.mnuFileItem_Click(0);
    EXPECT_FALSE(main.IsLoaded());
    ASSERT_TRUE(WaitUntil([&] { return programEnds_ == 1; }, 2000));
    Settle();

    LoadMain();
    main.Window()->show();
    main.Window()->close();
    EXPECT_FALSE(main.IsLoaded());
    ASSERT_TRUE(WaitUntil([&] { return programEnds_ == 2; }, 2000));
}

// ---- Scheduler clock ------------------------------------------------------------------------

TEST_F(MainWindow, ArmingFollowsTheSettingsAndTheDebugSwitch) {
    struct Case {
        int enabled;
        int index;
        const char* commandLine;
        qint32 interval;
        bool running;
        const char* minutes;  // in the "Started" entry; null when none is written
    };
    const Case cases[] = {
        {1, 3, "", 1800000, true, "30"},
        {1, 0, "", 300000, true, "5"},
        {1, 6, "", 10800000, true, "180"},
        {1, 3, "-debug", 60000, true, "1"},
        {1, 3, "-Debug", 1800000, true, "30"},
        {1, 3, "-debug ", 1800000, true, "30"},
        {0, 3, "-debug", 0, false, nullptr},
        {1, 7, "", 0, false, nullptr},   // enabled, but an interval of 0 never runs
        {1, -1, "", 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << " " << c.index << " '" << c.commandLine << "'");
        QFile::remove(mScheduler::LogPath());
        WriteScheduler(c.enabled, c.index);
        frmMain::SetCommandLine(QString::fromLatin1(c.commandLine));
        frmMain& main = LoadMain();
        ASSERT_NE(main.tmrSchedule(), nullptr);
        EXPECT_EQ(ClockInterval(), c.interval);
        EXPECT_EQ(ClockEnabled(), c.enabled == 1);
        const QString log = Log();
        if (c.minutes != nullptr) {
            EXPECT_TRUE(log.contains(QStringLiteral(" --- Interval = %1 min) *****").arg(c.minutes))) << log.toStdString();
            EXPECT_TRUE(log.startsWith("\r\n***** Scheduler Timer Started (")) << log.toStdString();
            EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
        } else {
            EXPECT_FALSE(log.contains("Scheduler Timer Started")) << log.toStdString();
        }
        main.Unload();
        Settle();
        if (c.running) {
            const QString after = Log();
            EXPECT_TRUE(after.mid(after.lastIndexOf("\r\n*****")).contains("Paused/Stopped")) << after.toStdString();
        }
    }
}

TEST_F(MainWindow, EachTickRunsOneCheckFramedByTheClocksEntries) {
    WriteScheduler(1, 0);
    frmMain& main = LoadMain();
    int checks = 0;
    QStringList statusDuring;
    bool menuGreyedDuring = false;
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_, [&] {
        ++checks;
        statusDuring << main.PanelText(4);
        menuGreyedDuring = !main.MenuItem("mnuToolsExecuteSchedule")->isEnabled();
    });
    // A short interval through the control itself.
    main.tmrSchedule()->SetProperty(QStringLiteral("Interval"), QVariant(40));
    ASSERT_TRUE(WaitUntil([&] { return checks >= 2; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !main.Checking() && ClockEnabled(); }, 5000));
    EXPECT_EQ(statusDuring.first(), "Status: Executing Schedule");
    EXPECT_TRUE(menuGreyedDuring);
    EXPECT_EQ(main.PanelText(4), "Status: Ready.");
    EXPECT_TRUE(main.MenuItem("mnuToolsExecuteSchedule")->isEnabled());
    EXPECT_EQ(ClockInterval(), 40);

    const QString log = Log();
    const qsizetype paused = log.indexOf("***** Scheduler Timer Paused/Stopped (");
    const qsizetype started = log.indexOf("Scheduled Check Started (", paused);
    const qsizetype finished = log.indexOf("Scheduled Check Finished (", started);
    const qsizetype restarted = log.indexOf("***** Scheduler Timer Started (", finished);
    EXPECT_GT(paused, 0) << log.toStdString();
    EXPECT_GT(started, paused);
    EXPECT_GT(finished, started);
    EXPECT_GT(restarted, finished);

    main.Unload();
    Settle();
    const QString after = Log();
    EXPECT_TRUE(after.mid(after.lastIndexOf("\r\n*****")).contains("Paused/Stopped")) << after.toStdString();
}

TEST_F(MainWindow, ACheckByHandWithTheSchedulerOffLeavesTheClockOff) {
    // Armed once (the interval stays set), then switched off.
    WriteScheduler(1, 2);
    frmMain& main = LoadMain();
    WriteScheduler(0, 2);
    main.EnableSchedule(true);
    ASSERT_FALSE(ClockEnabled());
    EXPECT_EQ(ClockInterval(), 900000);
    QFile::remove(mScheduler::LogPath());

    QString statusDuring;
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_, [&] { statusDuring = main.PanelText(4); });
    main.MenuItem("mnuToolsExecuteSchedule")->trigger();
    EXPECT_EQ(statusDuring, "Status: Executing Schedule");
    EXPECT_EQ(main.PanelText(4), "Status: Ready.");
    EXPECT_FALSE(ClockEnabled());
    EXPECT_TRUE(main.MenuItem("mnuToolsExecuteSchedule")->isEnabled());
    const QString log = Log();
    EXPECT_TRUE(log.contains("Scheduled Check Started (")) << log.toStdString();
    EXPECT_TRUE(log.contains("Scheduled Check Finished ("));
    EXPECT_FALSE(log.contains("Scheduler Timer Started"));
}

TEST_F(MainWindow, ACheckThatEndsAfterTheWindowClosedTouchesNothing) {
    WriteScheduler(1, 0);
    frmMain& main = LoadMain();
    int finished = 0;
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_, [&] { main.Unload(); });
    QObject::connect(&main, &frmMain::scheduleFinished, &scope_, [&] { ++finished; });
    main.mnuToolsExecuteSchedule_Click();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_EQ(main.tmrSchedule(), nullptr);
    EXPECT_FALSE(mScheduler::ScheduleActive);
    Settle();
    // The clock's last word is its stop: it was not started again.
    const QString log = Log();
    EXPECT_TRUE(log.mid(log.lastIndexOf("\r\n*****")).contains("Paused/Stopped")) << log.toStdString();
    EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
}

TEST_F(MainWindow, SavingTheSchedulerSettingsReArmsTheClock) {
    WriteScheduler(0, -1);
    LoadMain();
    ASSERT_FALSE(ClockEnabled());
    mSettings::SchedulerEnabled = 1;
    mSettings::ScheduleInterval = 4;
    mSettings::SaveSchedulerSettings(false);
    EXPECT_TRUE(ClockEnabled());
    EXPECT_EQ(ClockInterval(), 2700000);
    EXPECT_TRUE(Log().contains("Interval = 45 min"));
}

TEST_F(MainWindow, WithoutTheControlLibraryTheProgramStillRuns) {
    QFile::remove(File("Ticklet.manifest"));
    MsgBoxRecorder boxes;
    frmMain& main = LoadMain();
    ASSERT_TRUE(main.IsLoaded());
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Scheduler Unavailable!");
    EXPECT_EQ(main.tmrSchedule(), nullptr);
    // A check by hand still runs.
    main.mnuToolsExecuteSchedule_Click();
    EXPECT_EQ(main.PanelText(4), "Status: Ready.");
    EXPECT_TRUE(Log().contains("Scheduled Check Finished ("));
}

// ---- Language file ---------------------------------------------------------------------------

TEST_F(MainWindow, TheLanguageFileListsTheMenusOfTheMainWindow) {
    modLanguages::SetCurrentLanguage("English");
    modLanguages::LoadDefaultMessages();
    LoadMain();
    Lang().makeLocalizationFile();
    QString text;
    ASSERT_TRUE(LanguageFile::Read(LanguageFile::Path(), text));
    for (const char* item : {"\t\t<FRMMAIN_MNUCATNEW0>Add New Category</FRMMAIN_MNUCATNEW0>",
                             "\t\t<FRMMAIN_MNUFILEITEM0>Exit</FRMMAIN_MNUFILEITEM0>",
                             "\t\t<FRMMAIN_MNUFEEDITEMEXPORT1>Export to TXT</FRMMAIN_MNUFEEDITEMEXPORT1>",
                             "\t\t<FRMMAIN_CMDADDFEED>Add Feed</FRMMAIN_CMDADDFEED>"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(item))) << item;
    }
    EXPECT_FALSE(text.contains("MNUCATLINE1"));
}

// ---- Closing ------------------------------------------------------------------------------------

// Answers the close reminder each time it shows, with the next answer of its script, and
// keeps what each showing looked like.
class ReminderAnswers {
public:
    struct Answer {
        int button;  // 0 "Close Now!", 1 "Keep Running", -1 its close box
        bool alwaysClose = false;
        bool dontShow = false;
        std::function<void()> whileOpen = {};  // runs while it is shown, before the answer
    };
    struct Showing {
        QWidget* window;
        QString caption;
        bool alwaysCloseTicked;
        bool dontShowTicked;
        Qt::WindowModality modality;
        QWidget* owner;
    };

    explicit ReminderAnswers(std::vector<Answer> script = {})
        : script_(std::move(script)),
          answer_(testing_support::ShownForm(frmConfirmClose::Default()), [this](QWidget* w) { Respond(w); }) {}
    const std::vector<Showing>& Showings() const { return showings_; }

private:
    void Respond(QWidget* w) {
        frmConfirmClose& reminder = frmConfirmClose::Default();
        showings_.push_back({w, w->windowTitle(), reminder.chkAlwaysClose()->isChecked(),
                             reminder.chkDontShow()->isChecked(), w->windowModality(), w->parentWidget()});
        // Without an answer left the reminder is closed by its close box.
        const Answer answer = next_ < script_.size() ? script_[next_++] : Answer{-1};
        if (answer.whileOpen) answer.whileOpen();
        if (reminder.IsVisible()) {
            reminder.chkAlwaysClose()->setChecked(answer.alwaysClose);
            reminder.chkDontShow()->setChecked(answer.dontShow);
            if (answer.button >= 0) {
                reminder.btnOK(answer.button)->click();
            } else {
                w->close();
            }
        }
    }

    std::vector<Answer> script_;
    size_t next_ = 0;
    std::vector<Showing> showings_;
    testing_support::ModalAnswer answer_;
};

class Closing : public MainWindow {
protected:
    void TearDown() override {
        modShutdown::RemoveSignalHandlers();
        modShutdown::StopWatchingSession();
        MainWindow::TearDown();
        // A new run of the program starts without an answer.
        frmConfirmClose::Default().bClose = false;
    }

    // A value of the section "app" as stored, "-" when the key is missing.
    QString AppValue(const char* key) const {
        mINI::SetINIFile(File("AppCfg.cfg"), mSettings::kIniBufferSize);
        return mINI::ReadINI(QStringLiteral("app"), QLatin1String(key), QStringLiteral("-"));
    }

    // The last entry the scheduler clock wrote.
    QString LastClockEntry() const {
        const QString log = Log();
        return log.mid(log.lastIndexOf("\r\n*****"));
    }
};

TEST_F(Closing, TheCloseDecisionFollowsTheReminderAndTheSettings) {
    enum Via { kCloseBox, kFileExit };
    struct Case {
        const char* name;
        const char* app;  // the section "app" before the close
        Via via;
        int answer;       // the reminder's answer; -2 when no reminder is expected
        bool alwaysClose;
        bool dontShow;
        bool ends;        // else the window goes behind the tray icon
        const char* confirm;  // stored afterwards
        const char* close;
        const char* mins;
    };
    const Case cases[] = {
        {"no settings, Keep Running", "", kCloseBox, 1, false, false, false, "1", "0", "1"},
        {"no settings, Close Now!", "", kCloseBox, 0, false, false, true, "1", "0", "1"},
        {"File Exit asks too", "", kFileExit, 1, false, false, false, "1", "0", "1"},
        {"Keep Running, reminder off", "", kCloseBox, 1, false, true, false, "0", "0", "1"},
        {"Close Now!, both ticked", "", kCloseBox, 0, true, true, true, "0", "1", "0"},
        {"Keep Running, always close ticked", "", kCloseBox, 1, true, false, false, "1", "1", "0"},
        {"reminder closed by its close box", "", kCloseBox, -1, false, false, false, "-", "-", "-"},
        {"reminder off, no close value", "[app]\r\nconfirm=0\r\n", kCloseBox, -2, false, false, true, "0", "-", "-"},
        {"reminder off, close 0", "[app]\r\nconfirm=0\r\nclose=0\r\n", kFileExit, -2, false, false, false, "0", "0", "-"},
        {"reminder off, close 1", "[app]\r\nconfirm=0\r\nclose=1\r\n", kCloseBox, -2, false, false, true, "0", "1", "-"},
        {"reminder on as 01", "[app]\r\nconfirm=01\r\n", kCloseBox, 1, false, false, false, "1", "0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("AppCfg.cfg", c.app);
        tray_ = TrayState{};
        programEnds_ = 0;
        frmConfirmClose::Default().bClose = false;
        frmMain& main = LoadMain();
        main.Window()->show();
        std::vector<ReminderAnswers::Answer> script;
        if (c.answer != -2) script.push_back({c.answer, c.alwaysClose, c.dontShow});
        ReminderAnswers reminder(script);
        if (c.via == kCloseBox) {
            main.Window()->close();
        } else {
            main.mnuFileItem_Click(0);
        }
        EXPECT_EQ(reminder.Showings().size(), c.answer == -2 ? 0u : 1u);
        if (c.ends) {
            EXPECT_FALSE(main.IsLoaded());
            EXPECT_TRUE(WaitUntil([&] { return programEnds_ == 1; }, 2000));
        } else {
            ASSERT_TRUE(main.IsLoaded());
            EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }, 2000));
            // The first time in this run with the balloon.
            EXPECT_EQ(tray_.balloons, QList<int>({5000}));
            Settle();
            EXPECT_EQ(programEnds_, 0);
        }
        EXPECT_EQ(AppValue("confirm"), c.confirm);
        EXPECT_EQ(AppValue("close"), c.close);
        EXPECT_EQ(AppValue("mins"), c.mins);
        platform::Form::UnloadAll(platform::UnloadMode::AppWindows);
        Settle();
    }
}

TEST_F(Closing, TheStoredAnswerDecidesTheNextCloseWithoutAQuestion) {
    struct Case {
        const char* name;
        ReminderAnswers::Answer answer;
        bool secondEnds;
    };
    const Case cases[] = {
        {"Keep Running, reminder off", {1, false, true}, false},
        {"Close Now!, both ticked", {0, true, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("AppCfg.cfg", "");
        programEnds_ = 0;
        frmMain& main = LoadMain();
        main.Window()->show();
        ReminderAnswers reminder({c.answer});
        main.Window()->close();
        ASSERT_EQ(reminder.Showings().size(), 1u);
        if (!main.IsLoaded()) {
            Settle();
            LoadMain();  // the next run of the program
        }
        main.Window()->show();
        main.Window()->close();
        EXPECT_EQ(reminder.Showings().size(), 1u);
        EXPECT_EQ(main.IsLoaded(), !c.secondEnds);
        if (!c.secondEnds) {
            EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }, 2000));
        }
        platform::Form::UnloadAll(platform::UnloadMode::AppWindows);
        Settle();
    }
}

TEST_F(Closing, TheReminderShowsItsTextsAndKeepsItsStateBetweenShowings) {
    // Stored "close completely": the first load ticks the box.
    Write("AppCfg.cfg", "[app]\r\nclose=1\r\nmins=0\r\n");
    frmMain& main = LoadMain();
    main.Window()->show();
    ReminderAnswers reminder({ReminderAnswers::Answer{1}, ReminderAnswers::Answer{-1}});
    main.Window()->close();
    ASSERT_EQ(reminder.Showings().size(), 1u);
    const ReminderAnswers::Showing first = reminder.Showings()[0];
    EXPECT_EQ(first.caption, "Confirm Close");
    EXPECT_TRUE(first.alwaysCloseTicked);
    EXPECT_FALSE(first.dontShowTicked);
    EXPECT_EQ(first.owner, main.Window());
    EXPECT_NE(first.modality, Qt::NonModal);

    frmConfirmClose& dialog = frmConfirmClose::Default();
    ASSERT_TRUE(dialog.IsLoaded());  // hidden, not unloaded
    EXPECT_FALSE(dialog.IsVisible());
    EXPECT_FALSE(dialog.bClose);
    EXPECT_EQ(dialog.lblInfo(0)->text(), "Application will be minimized to System Tray.");
    EXPECT_EQ(dialog.lblInfo(1)->text(),
              "This software can continue running in your System Tray, so that scheduled tasks will be executed in time.");
    EXPECT_EQ(dialog.lblInfo(2)->text(), "You can change this behavior anytime from Application Settings Panel.");
    EXPECT_EQ(dialog.lblInfo(3)->text(), "Note:");
    EXPECT_EQ(dialog.chkAlwaysClose()->text(),
              "Always Exit completely when I close program; don't execute scheduled Tasks.");
    EXPECT_EQ(dialog.chkDontShow()->text(), "Don't show this Reminder again.");
    EXPECT_EQ(dialog.btnOK(0)->text(), "Close Now!");
    EXPECT_EQ(dialog.btnOK(1)->text(), "Keep Running");
    EXPECT_EQ(AppValue("close"), "0");
    EXPECT_EQ(AppValue("mins"), "1");

    // A load would tick the box again from the file; the kept window shows it as left.
    Write("AppCfg.cfg", "[app]\r\nclose=1\r\n");
    main.HandleSystrayMenu("show");
    main.Window()->close();
    ASSERT_EQ(reminder.Showings().size(), 2u);
    EXPECT_EQ(reminder.Showings()[1].window, first.window);
    EXPECT_FALSE(reminder.Showings()[1].alwaysCloseTicked);
    // Closed by its close box: the answer stays "Keep Running", nothing is stored.
    EXPECT_TRUE(main.IsLoaded());
    EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }, 2000));
    EXPECT_EQ(AppValue("close"), "1");
    EXPECT_FALSE(dialog.IsLoaded());
}

TEST_F(Closing, TrayCloseWithKeepRunningAsksOnceAndLeavesEveryWindowOpen) {
    Write("AppCfg.cfg", "");
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    frmAbout::Default().Show();
    frmLanguage::Default().Show();
    ReminderAnswers reminder({{1, false, false, [&] {
                                   // More close requests while it asks: the open reminder answers them.
                                   main.HandleSystrayMenu("close");
                                   main.mnuFileItem_Click(0);
                               }}});
    main.HandleSystrayMenu("close");
    EXPECT_EQ(reminder.Showings().size(), 1u);
    EXPECT_TRUE(main.IsLoaded());
    EXPECT_TRUE(frmOptionBar::Default().IsLoaded());
    EXPECT_TRUE(frmAbout::Default().IsLoaded());
    EXPECT_TRUE(frmLanguage::Default().IsLoaded());
    EXPECT_TRUE(tray_.visible);
    EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }, 2000));
    Settle();
    EXPECT_EQ(programEnds_, 0);
}

TEST_F(Closing, TrayCloseWithCloseNowClosesEveryWindow) {
    Write("AppCfg.cfg", "");
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    frmAbout::Default().Show();
    frmLanguage::Default().Show();
    ReminderAnswers reminder({ReminderAnswers::Answer{0}});
    main.HandleSystrayMenu("close");
    EXPECT_EQ(reminder.Showings().size(), 1u);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(frmOptionBar::Default().IsLoaded());
    EXPECT_FALSE(frmAbout::Default().IsLoaded());
    EXPECT_FALSE(frmLanguage::Default().IsLoaded());
    EXPECT_FALSE(frmConfirmClose::Default().IsLoaded());
    EXPECT_TRUE(platform::Form::Loaded().isEmpty());
    EXPECT_FALSE(tray_.visible);
    EXPECT_TRUE(WaitUntil([&] { return programEnds_ == 1; }, 2000));
}

TEST_F(Closing, AFeedWindowOrDialogInsideTheMainWindowUnloadsWithIt) {
    frmMain& main = LoadMain();
    // A dialog the main window owns (opened modally over it), as the settings dialogs are.
    testing_support::ModalAnswer close(testing_support::ShownForm(frmScheduler::Default()),
                                       [&](QWidget*) { main.mnuFileItem_Click(0); });
    main.mnuToolsSchedule_Click();
    EXPECT_TRUE(close.Seen());
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(frmScheduler::Default().IsLoaded());
    EXPECT_FALSE(platform::Form::Loaded().contains(&frmScheduler::Default()));
}

TEST_F(Closing, ClosingDuringAScheduledCheckEndsItsWaitAndAnnouncesNothing) {
    testing_support::HttpTestServer server;
    testing_support::HttpResponse slow = testing_support::HttpResponse::Ok(
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow</title>"
        "<item><title>One</title><link>http://example.org/1</link>"
        "<pubDate>Mon, 06 Jan 2025 10:00:00 GMT</pubDate></item>"
        "</channel></rss>");
    slow.delayMs = 600;
    server.Route("/slow", slow);
    server.Route("/second", testing_support::HttpResponse::Ok("<rss version=\"2.0\"><channel/></rss>"));
    const QString slowId = "0A1B2C3D-0000-4000-8000-000000000001";
    const QChar sep(5);
    Write("AppCfg.cfg", (QStringLiteral("[app]\r\nconfirm=0\r\nclose=1\r\n[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\n") +
                         "s_1=0" + sep + slowId + sep + server.Url("/slow") + sep + "Slow\r\n" +
                         "s_2=0" + sep + "0A1B2C3D-0000-4000-8000-000000000002" + sep + server.Url("/second") + sep +
                         "Second\r\n")
                            .toUtf8());
    auto popups = std::make_shared<int>(0);
    const NotificationPopupFactory previousPopups = SetNotificationPopupFactory(
        [popups]() -> std::shared_ptr<INotificationPopup> {
            ++*popups;
            return nullptr;
        });
    frmMain& main = LoadMain();
    main.Window()->show();
    int finished = 0;
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_,
                     [&] { QTimer::singleShot(150, [&] { main.Window()->close(); }); });
    QObject::connect(&main, &frmMain::scheduleFinished, &scope_, [&] { ++finished; });
    main.mnuToolsExecuteSchedule_Click();
    SetNotificationPopupFactory(previousPopups);

    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_EQ(server.RequestCount("/slow"), 1);
    EXPECT_EQ(server.RequestCount("/second"), 0);
    // The wait of the feed in progress ended with the close: nothing of it was stored,
    // the log says why, and the popup stayed away.
    EXPECT_FALSE(QFile::exists(File("Data/" + slowId + ".fdb")));
    EXPECT_EQ(*popups, 0);
    const QString log = Log();
    EXPECT_TRUE(log.contains("    Check stopped: the program is closing.")) << log.toStdString();
    EXPECT_FALSE(log.contains("New Items found!")) << log.toStdString();
    EXPECT_TRUE(log.contains("Scheduled Check Finished ("));
    EXPECT_FALSE(log.contains("Checking Second"));
    // The clock was not started again.
    EXPECT_TRUE(LastClockEntry().contains("Paused/Stopped")) << log.toStdString();
    EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
    EXPECT_TRUE(WaitUntil([&] { return programEnds_ == 1; }, 2000));
}

TEST_F(Closing, ATerminationSignalClosesEverythingWithoutAQuestion) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        // The reminder is on and the clock runs.
        Write("AppCfg.cfg", "[schdl]\r\nena=1\r\nfrq=0\r\n");
        programExits_ = 0;
        programEnds_ = 0;
        frmMain& main = LoadMain();
        main.Window()->show();
        frmAbout::Default().Show();
        frmLanguage::Default().Show();
        ASSERT_TRUE(LastClockEntry().contains("Started"));
        QList<int> received;
        ASSERT_TRUE(modShutdown::InstallSignalHandlers([&](int number) {
            received << number;
            main.EndProgram(platform::UnloadMode::TaskManager);
        }));
        ReminderAnswers reminder;
        ASSERT_EQ(std::raise(signalNumber), 0);
        ASSERT_TRUE(WaitUntil([&] { return !main.IsLoaded(); }, 2000));
        EXPECT_EQ(received, QList<int>({signalNumber}));
        EXPECT_TRUE(reminder.Showings().empty());
        EXPECT_TRUE(platform::Form::Loaded().isEmpty());
        EXPECT_TRUE(LastClockEntry().contains("Paused/Stopped")) << Log().toStdString();
        EXPECT_EQ(programExits_, 1);
        Settle();
        EXPECT_EQ(programEnds_, 0);
        modShutdown::RemoveSignalHandlers();
    }
}

TEST_F(Closing, ASignalWhileTheReminderAsksEndsTheProgramOnce) {
    Write("AppCfg.cfg", "");
    frmMain& main = LoadMain();
    main.Window()->show();
    ASSERT_TRUE(modShutdown::InstallSignalHandlers([&](int) { main.EndProgram(platform::UnloadMode::TaskManager); }));
    ReminderAnswers reminder({{1, false, false, [&] {
                                   ASSERT_EQ(std::raise(SIGTERM), 0);
                                   WaitUntil([&] { return !main.IsLoaded(); }, 2000);
                               }}});
    main.Window()->close();
    EXPECT_EQ(reminder.Showings().size(), 1u);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(frmConfirmClose::Default().IsLoaded());
    EXPECT_FALSE(tray_.visible);
    EXPECT_EQ(tray_.created, 0);  // it did not go to the tray on the way out
    EXPECT_EQ(programExits_, 1);
    // Nothing was stored for an answer nobody gave.
    EXPECT_EQ(AppValue("confirm"), "-");
}

TEST_F(Closing, TheEndOfTheSessionClosesWithoutTheReminder) {
    Write("AppCfg.cfg", "[schdl]\r\nena=1\r\nfrq=0\r\n");
    frmMain& main = LoadMain();
    main.Window()->show();
    modShutdown::WatchSession();
    ReminderAnswers reminder;
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_TRUE(reminder.Showings().empty());
    EXPECT_EQ(programExits_, 1);
    EXPECT_TRUE(LastClockEntry().contains("Paused/Stopped"));
    modShutdown::StopWatchingSession();
}

TEST_F(Closing, EverySettingsCommandOpensItsDialogModallyOverTheMainWindow) {
    struct Case {
        const char* name;
        std::function<void(frmMain&)> open;
        platform::Form* dialog;
    };
    const auto toolbar = [](const char* name) {
        return [name](frmMain& main) { qobject_cast<QToolButton*>(main.FindControl(name)->object)->click(); };
    };
    const Case cases[] = {
        {"Tools > Scheduler", [](frmMain& m) { m.MenuItem("mnuToolsSchedule")->trigger(); }, &frmScheduler::Default()},
        {"toolbar Schedule", toolbar("cmdSchedule"), &frmScheduler::Default()},
        {"tray scheduler_settings", [](frmMain& m) { m.HandleSystrayMenu("scheduler_settings"); },
         &frmScheduler::Default()},
        {"Tools > Application Settings", [](frmMain& m) { m.MenuItem("mnuToolsAppSettings")->trigger(); },
         &frmAppSettings::Default()},
        {"toolbar Settings", toolbar("cmdSettings"), &frmAppSettings::Default()},
        {"tray app_settings", [](frmMain& m) { m.HandleSystrayMenu("app_settings"); }, &frmAppSettings::Default()},
    };
    frmMain::SetCommandLine("-s");  // the tray's commands work while the window is hidden
    frmMain& main = LoadMain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int shown = 0;
        QWidget* owner = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        {
            testing_support::ModalAnswer answer(testing_support::ShownForm(*c.dialog), [&](QWidget* window) {
                ++shown;
                owner = window->parentWidget();
                modality = window->windowModality();
                // A second request while it is open only brings it forward.
                c.open(main);
                c.dialog->Unload();
            });
            c.open(main);
        }
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(owner, main.Window());
        EXPECT_NE(modality, Qt::NonModal);
        EXPECT_FALSE(c.dialog->IsLoaded());
    }
}

// ---- Splash ------------------------------------------------------------------------------------

class Splash : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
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
    EXPECT_FALSE(frmMain::Default().IsLoaded());
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsLoaded(); }, 5000));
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
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsVisible(); }, 5000));
    EXPECT_EQ(splash.intTemp, 150);
}

TEST_F(Splash, ADamagedChkSplashValueDoesNotStopTheStart) {
    platform::MachineStore::CreateKey(SplashKey());
    platform::MachineStore::SetDword(SplashKey(), "chkSplash", 1);
    frmSplash& splash = frmSplash::Default();
    splash.Load();
    EXPECT_TRUE(splash.IsVisible());
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsVisible(); }, 5000));
}

TEST_F(Splash, WithTheTraySwitchTheMainWindowStaysHidden) {
    frmMain::SetCommandLine("-s");
    frmSplash& splash = frmSplash::Default();
    splash.Load();
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsLoaded(); }, 5000));
    Settle();
    EXPECT_FALSE(frmMain::Default().IsVisible());
    EXPECT_TRUE(frmMain::Default().IsInTray());
    EXPECT_FALSE(splash.IsVisible());
    EXPECT_EQ(tray_.balloons.size(), 1);
}

TEST_F(Splash, TheFirstRunDialogIsNotCoveredByTheSplash) {
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    bool splashVisibleWithDialog = true;
    testing_support::ModalAnswer answer(testing_support::ShownForm(frmLanguage::Default()), [&](QWidget*) {
        splashVisibleWithDialog = frmSplash::Default().IsVisible();
        frmLanguage::Default().Command2_Click();
    });
    frmSplash::Default().Load();
    ASSERT_TRUE(WaitUntil([] { return frmMain::Default().IsVisible(); }, 5000));
    EXPECT_TRUE(answer.Seen());
    EXPECT_FALSE(splashVisibleWithDialog);
}

}  // namespace
