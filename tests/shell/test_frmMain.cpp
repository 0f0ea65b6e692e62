// The main window driven offscreen in a temporary program folder: its load (program
// folder, tree, status bar, language, first run), the start switches, the scheduler clock
// hosted from the real control library, the tray icon (a fake: there is no tray here)
// and the option pane toggle.
#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

#include "core/LanguageFile.h"
#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/TreeView.h"
#include "feeds/mScheduler.h"
#include "shell/SysTray.h"
#include "shell/Twips.h"
#include "shell/frmAbout.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmOptionBar.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using modLanguages::Lang;
using testing_support::MsgBoxRecorder;
using testing_support::WaitUntil;

namespace {

using namespace main_window_tests;

// An item of the delivered language file.
QString DeliveredItem(const QString& language, const QString& key) {
    // Expected texts come from the file in TOLVANE_FILES_DIR, not from a copy in the program
    // folder. An unreadable file or an unknown language gives an empty string, so callers first
    // assert that an item isn't empty; otherwise two empty strings could compare equal and prove
    // nothing.
    QString text;
    QStringList lines;
    if (!LanguageFile::Read(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), text)) return {};
    if (!LanguageFile::FindItems(text, language, lines)) return {};
    QString item;
    LanguageFile::FindItem(lines, key, item);
    return item;
}

// ---- Load ----------------------------------------------------------------------------

TEST_F(MainWindow, LoadPreparesTheProgramFolderTreeStatusBarAndBranding) {
    frmMain& main = LoadMain();
    ASSERT_TRUE(main.IsLoaded());

    EXPECT_TRUE(QFileInfo(File("Data")).isDir());
    // With no feeds.fdb in place the load makes one from the seed, byte for byte. The tree checks
    // below rest on the seed's four categories.
    EXPECT_EQ(Read("feeds.fdb"), Read("default.fdb"));

    // The tree from the seeded database: root, then the categories in name order.
    platform::QtTreeView* tree = frmOptionBar::Default().Tree();
    ASSERT_NE(tree, nullptr);
    const platform::TreeNode root = tree->Find("main");
    ASSERT_TRUE(root);
    EXPECT_EQ(tree->Text(root), "Subscribed Feeds");
    QStringList categories;
    // The names are gathered in tree order and compared as a list, so a wrong order fails just as
    // a missing category does.
    for (const platform::TreeNode& n : tree->Children(root)) categories << tree->Text(n);
    EXPECT_EQ(categories, QStringList({"Comics", "News", "Podcasts", "Technology"}));
    EXPECT_EQ(main.ucFormDock()->widget(), frmOptionBar::Default().Window());
    EXPECT_TRUE(main.MenuItem("mnuToolsOptionBar")->isChecked());

    EXPECT_EQ(main.PanelText(1), "Pellamy");
    // The default QLocale formats the expected date, so day and month names follow the locale the
    // test runs under.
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
    // A start without switches makes no tray icon at all; the icon comes with "-s" or with the
    // first minimising.
    EXPECT_EQ(tray_.created, 0);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(MainWindow, AnExistingDatabaseAndAFileNamedDataAreLeftAlone) {
    Write("feeds.fdb", "");
    // A plain file of this name passes for the folder. The single box counted below is the one
    // about the database, so the load raised no complaint about Data.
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
    // A missing data folder is only a warning: the load carries on to the end.
    EXPECT_TRUE(main.IsLoaded());
}

TEST_F(MainWindow, TranslatesItselfButKeepsTheBrandedCaption) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    // The language file and the stored language must both be in place before LoadMain(), because
    // the captions are translated during the load.
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("Deutsch"));
    frmMain& main = LoadMain();
    const QString file = DeliveredItem("Deutsch", "FRMMAIN_MNUFILE0");
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(main.Menu("mnuFile")->title(), file);
    // Menu keys are the form name, the control name and an index, in upper case. A menu without an
    // index of its own gets 0, so mnuCatNew becomes FRMMAIN_MNUCATNEW0, just as item 0 of
    // mnuFileItem becomes FRMMAIN_MNUFILEITEM0.
    EXPECT_EQ(main.MenuItem("mnuCatNew")->text(), DeliveredItem("Deutsch", "FRMMAIN_MNUCATNEW0"));
    EXPECT_EQ(main.MenuItem("mnuFileItem", 0)->text(), DeliveredItem("Deutsch", "FRMMAIN_MNUFILEITEM0"));
    EXPECT_EQ(main.Caption(), "Tolvane by Tolvane");
    EXPECT_EQ(main.cmdWebsite()->text(), "Visit " + modQuindle::Website);
    EXPECT_EQ(modLanguages::CurrentLanguage(), "Deutsch");
}

TEST_F(MainWindow, MenuTreeWithShortcutsAndHiddenContextMenus) {
    frmMain& main = LoadMain();
    QStringList bar;
    // Qt keeps the mnemonic marker in the text, so it is stripped before comparing. actions() also
    // returns invisible entries, so a context menu that was merely hidden in the bar would still
    // turn up here.
    for (QAction* a : main.MainWindow()->menuBar()->actions()) bar << a->text().remove('&');
    EXPECT_EQ(bar, QStringList({"File", "Feed Manager", "Tools", "Languages", "Help", "About"}));

    struct Item {
        const char* name;
        // The position within a numbered group of items, or -1 for an item that stands alone.
        int index;
        const char* caption;
        QKeySequence shortcut;
    };
    // Captions must match exactly, down to the trailing blank of "Show ". An empty {} is an empty
    // key sequence, so such a row also proves that the item has no shortcut.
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
        // A failed ASSERT leaves the whole test, not just this row, since the next lines would use
        // the null pointer. The trace names the row that failed.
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
    // mnuToolsLine2 is built like the other items but hidden, so a lookup by name still finds it.
    EXPECT_FALSE(qobject_cast<QAction*>(main.FindControl("mnuToolsLine2")->object)->isVisible());
}

TEST_F(MainWindow, OptionBarCommandAndThePanesOwnCloseButton) {
    frmMain& main = LoadMain();
    // A dock inside a hidden window always reports isVisible() as false, so the checks on the pane
    // mean something only once the window is shown.
    main.MainWindow()->show();
    QAction* bar = main.MenuItem("mnuToolsOptionBar");
    // The pane starts out shown with its command checked, so the first click hides it.
    main.mnuToolsOptionBar_Click();
    EXPECT_FALSE(bar->isChecked());
    EXPECT_FALSE(main.ucFormDock()->isVisible());
    // The toolbar button and the menu command work on the same state: what one hides, the other
    // brings back, and the menu mark follows both.
    main.cmdToggle_Click();
    EXPECT_TRUE(bar->isChecked());
    EXPECT_TRUE(main.ucFormDock()->isVisible());
    // Closed by the user: the mark goes, and the command shows the pane again.
    main.ucFormDock()->close();
    // close() goes round both commands, so the mark has to follow the dock itself. If it stayed
    // set, menu and pane would disagree from here on.
    EXPECT_FALSE(bar->isChecked());
    main.mnuToolsOptionBar_Click();
    EXPECT_TRUE(bar->isChecked());
    EXPECT_TRUE(main.ucFormDock()->isVisible());
}

TEST_F(MainWindow, WebsiteButtonKeepsItsRightEdgeNearTheWindowsRightEdge) {
    frmMain& main = LoadMain();
    QMainWindow* window = main.MainWindow();
    // A maximised or minimised window would not take the widths asked for below, so its state is
    // cleared first.
    window->setWindowState(Qt::WindowNoState);
    window->show();
    for (int width : {1200, 700, 300}) {
        SCOPED_TRACE(width);
        window->resize(width, 500);
        Settle();
        const double outer = Twips::FromPixelsX(window->frameGeometry().width());
        const QToolButton* website = main.cmdWebsite();
        // The button never starts further left than 8700 twips, however narrow the window gets.
        EXPECT_GE(website->x(), Twips::ToPixelsX(8700));
        // At 15 twips a pixel and with the button at 8700 twips, an outer width of 1200 pixels
        // gives 18000 - 8700 - 200 = 9100 twips, about 607 pixels. An outer width of 300 gives
        // 4500 - 8700 - 200 = -4400, and dropping the sign leaves about 293. Without fabs the
        // narrow case would ask for a negative width. The tolerance of one pixel allows for
        // rounding.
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
    // The new caption reaches the layout through events, so they have to run before the geometry
    // is read.
    Settle();
    EXPECT_GE(addCat->width(), addCat->sizeHint().width());
    // right() is the last pixel column inside the button, so a greater x means that the two don't
    // overlap.
    EXPECT_GT(toggle->x(), addCat->geometry().right());
    EXPECT_GT(main.cmdWebsite()->x(),
              qobject_cast<QWidget*>(main.FindControl("cmdSchedule")->object)->geometry().right());
}

// ---- First run ---------------------------------------------------------------------------

TEST_F(MainWindow, FirstRunStoresEnglishShowsTheLanguageDialogAndOpensTheHelpOnce) {
    // With the group gone the load finds no stored language, which is what makes a start the first
    // run.
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    Write("Help.chm", "help");
    QString languageWhileOpen;
    // This runs while the dialog is open and LoadMain() is still waiting inside it. It must close
    // the dialog, or the load would never return; it is also the one moment at which to see what
    // was stored beforehand.
    const auto answerLanguageDialog = [&](QWidget*) {
        languageWhileOpen = mRegistry::GetUserSetting(mRegistry::kLanguage);
        frmLanguage::Default().Command2_Click();
    };
    // The answer has to be set up before LoadMain(), because that call blocks in the modal dialog.
    // It is held by pointer so that the second start can have a fresh one.
    auto answer = std::make_unique<testing_support::ModalAnswer>(testing_support::ShownForm(frmLanguage::Default()),
                                                                 answerLanguageDialog);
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
    // A new object begins with Seen() false. It is set up although no dialog is expected, so that
    // a dialog opened by mistake would be answered and reported instead of hanging the test.
    answer = std::make_unique<testing_support::ModalAnswer>(testing_support::ShownForm(frmLanguage::Default()),
                                                            answerLanguageDialog);
    LoadMain();
    EXPECT_FALSE(answer->Seen());
    // The list isn't cleared between the two starts, so a size of 1 means the second one opened
    // nothing.
    EXPECT_EQ(opened_.size(), 1);
}

TEST_F(MainWindow, TheClockIsArmedBeforeTheFirstRunDialogOpens) {
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    // Enabled, with entry 1 of the interval list, which is the 10 minutes looked for in the log
    // below.
    WriteScheduler(1, 1);
    bool armedWhileOpen = false;
    QString logWhileOpen;
    // The dialog holds up the load until it is answered. A clock armed after it would stand still
    // for as long as the user left the dialog open, so the state is captured inside the callback;
    // after the load it would no longer show the order.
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
    // Here the value is stored but empty, unlike the test above that removes the whole group. Both
    // must lead to the dialog.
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
    // The first start uses up the mark whether or not there was a help file to open.
    EXPECT_EQ(mRegistry::GetUserSetting(mRegistry::kShowHelp), "0");
}

// ---- Start switches -----------------------------------------------------------------------

TEST_F(MainWindow, OnlyTheExactSwitchStartsInTheTray) {
    struct Case {
        const char* commandLine;
        bool inTray;
    };
    // The command line is compared as a whole: another case, a blank at either end or a second
    // switch is enough to give a normal start.
    const Case cases[] = {{"-s", true},         {"-S", false},     {" -s", false}, {"-s ", false},
                          {"-s -debug", false}, {"-debug", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // The fake counts icons and balloons across loads, so it is reset for each case; otherwise
        // the expected count of 0 or 1 would depend on the cases before it.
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
            // The list has one entry for each balloon, so this equality also proves that only one
            // came up.
            EXPECT_EQ(tray_.balloons, QList<int>({5000}));
        }
        main.Unload();
        Settle();
        EXPECT_FALSE(tray_.visible);  // the unload removes the icon
    }
}

TEST_F(MainWindow, TheTrayBalloonSpeaksTheUsersLanguage) {
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), File("Localization.txt"));
    // The ç takes two bytes in UTF-8. Read as Latin-1 it would become two characters, and the name
    // would match no language in the file.
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QString::fromUtf8("Français"));
    frmMain::SetCommandLine("-s");
    LoadMain();
    QString minimized = DeliveredItem(QString::fromUtf8("Français"), "MSG_MINIMIZED");
    ASSERT_FALSE(minimized.isEmpty());
    // The balloon title raises the first letter of the message, so the expected text must do the
    // same to whatever the language file holds.
    minimized[0] = minimized[0].toUpper();
    EXPECT_EQ(tray_.balloonTitle, "Tolvane " + minimized);
}

TEST_F(MainWindow, WithoutANotificationAreaTheWindowIsOnlyMinimised) {
    tray_.available = false;
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    EXPECT_FALSE(main.IsInTray());
    // Without an icon there would be nothing to bring a hidden window back, so "-s" falls back to
    // minimising and shows no balloon.
    EXPECT_TRUE(main.Window()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(tray_.balloons.isEmpty());
}

// ---- Tray ---------------------------------------------------------------------------------

TEST_F(MainWindow, MinimisingHidesBehindTheIconWithOneBalloonPerRun) {
    frmMain& main = LoadMain();
    QWidget* window = main.Window();
    window->show();
    window->setWindowState(Qt::WindowMinimized);
    // The window is hidden in answer to the state change, not necessarily within setWindowState(),
    // so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(main.IsInTray());
    EXPECT_EQ(tray_.balloons.size(), 1);

    main.HandleSystrayMenu("show");
    EXPECT_TRUE(window->isVisible());
    // Showing alone isn't enough: the minimised flag must go too, or the window would come back
    // still minimised.
    EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(main.MenuItem("mnuSysTrayShow")->text(), "Hide");

    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(tray_.balloons.size(), 1);
    // The second minimising reuses the icon of the first, and the balloon count hasn't moved
    // either.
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
    // The key is a toggle in spite of its name: sent to a visible window, it hides it.
    main.HandleSystrayMenu("show");
    EXPECT_FALSE(window->isVisible());
    // Hiding sets the caption anew from the state of the window, so the text put in above doesn't
    // last.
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
    // 1 is the left button, 4 the middle one and 2 the right one.
    emit tray->MouseUp(1);
    emit tray->MouseUp(4);
    EXPECT_TRUE(tray_.popups.isEmpty());

    // With no node selected there is nowhere to put a new feed, so its entry must be greyed when
    // the menu comes up.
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
    // An empty second column means that nothing may open. Keys are case-sensitive, and an unknown
    // or empty key is ignored and leaves the program running.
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
        // Clears what the load or the previous row opened, so each row is judged by its own key.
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
    // A second window is opened so that the test can show that closing from the tray takes the
    // other forms down as well.
    frmAbout::Default().Show();
    main.HandleSystrayMenu("close");
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(frmAbout::Default().IsLoaded());
    EXPECT_FALSE(frmOptionBar::Default().IsLoaded());
    EXPECT_FALSE(tray_.visible);
    // The forms are unloaded by the time the call returns, but the end of the program is signalled
    // through the event loop and has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return programEnds_ == 1; }));
}

TEST_F(MainWindow, FileExitAndTheCloseBoxEndTheProgram) {
    frmMain& main = LoadMain();
    main.mnuFileItem_Click(0);
    EXPECT_FALSE(main.IsLoaded());
    ASSERT_TRUE(WaitUntil([&] { return programEnds_ == 1; }));
    Settle();

    // This loads the same form object again, so the reference taken above stays good. programEnds_
    // keeps counting, hence the 2 at the end.
    LoadMain();
    main.Window()->show();
    main.Window()->close();
    EXPECT_FALSE(main.IsLoaded());
    ASSERT_TRUE(WaitUntil([&] { return programEnds_ == 2; }));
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
    // The index picks the minutes and the control takes milliseconds: index 3 is 30 minutes, 30 *
    // 60000 = 1800000. Exactly "-debug" replaces that with one minute, 60000, but doesn't switch
    // on a disabled scheduler, whose interval stays 0.
    const Case cases[] = {
        {1, 3, "", 1800000, true, "30"},
        {1, 0, "", 300000, true, "5"},
        {1, 6, "", 10800000, true, "180"},
        {1, 3, "-debug", 60000, true, "1"},
        {1, 3, "-Debug", 1800000, true, "30"},
        {1, 3, "-debug ", 1800000, true, "30"},
        {0, 3, "-debug", 0, false, nullptr},
        {1, 7, "", 0, false, nullptr},  // enabled, but an interval of 0 never runs
        {1, -1, "", 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << " " << c.index << " '" << c.commandLine << "'");
        // Entries of the previous case would upset both the check of the first line and the count
        // of start entries.
        QFile::remove(mScheduler::LogPath());
        WriteScheduler(c.enabled, c.index);
        frmMain::SetCommandLine(QString::fromLatin1(c.commandLine));
        frmMain& main = LoadMain();
        ASSERT_NE(main.tmrSchedule(), nullptr);
        EXPECT_EQ(ClockInterval(), c.interval);
        // Enabled follows the setting, not whether the clock can tick: with index 7 it is true
        // while the interval is 0, so the clock never runs and no start is logged.
        EXPECT_EQ(ClockEnabled(), c.enabled == 1);
        const QString log = Log();
        if (c.minutes != nullptr) {
            EXPECT_TRUE(log.contains(QStringLiteral(" --- Interval = %1 min) *****").arg(c.minutes)))
                << log.toStdString();
            // Entries begin with a line break, which is what lets the tests cut out the last clock
            // entry by searching backwards for it.
            EXPECT_TRUE(log.startsWith("\r\n***** Scheduler Timer Started (")) << log.toStdString();
            EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
        } else {
            EXPECT_FALSE(log.contains("Scheduler Timer Started")) << log.toStdString();
        }
        main.Unload();
        Settle();
        if (c.running) {
            const QString after = Log();
            // Taking the text from the last clock entry onwards means that a restart logged after
            // the stop would fail here.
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
    // The slot runs inside the check, so it sees the status text and the greyed menu item, both of
    // which are put back when the check ends.
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_, [&] {
        ++checks;
        statusDuring << main.PanelText(4);
        menuGreyedDuring = !main.MenuItem("mnuToolsExecuteSchedule")->isEnabled();
    });
    // A short interval through the control itself.
    main.tmrSchedule()->SetProperty(QStringLiteral("Interval"), QVariant(40));
    // One tick would only show that the clock fires. The second shows that it was started again
    // after the first check.
    ASSERT_TRUE(WaitUntil([&] { return checks >= 2; }));
    // At 40 ms another check may already be under way, so the test waits for a gap between checks
    // before reading the idle state.
    ASSERT_TRUE(WaitUntil([&] { return !main.Checking() && ClockEnabled(); }));
    EXPECT_EQ(statusDuring.first(), "Status: Executing Schedule");
    EXPECT_TRUE(menuGreyedDuring);
    EXPECT_EQ(main.PanelText(4), "Status: Ready.");
    EXPECT_TRUE(main.MenuItem("mnuToolsExecuteSchedule")->isEnabled());
    // Pausing and restarting keeps the interval found on the control and doesn't go back to the 5
    // minutes of the setting.
    EXPECT_EQ(ClockInterval(), 40);

    const QString log = Log();
    // Each search starts at the previous hit, so the positions prove the order: the clock stops,
    // the check runs, the clock starts again. An entry that isn't found gives -1 and fails its
    // comparison. The first position is above 0 because the start entry from the load comes before
    // it.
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
    // Switching off leaves the 15 minutes of index 2 on the control. A set interval therefore
    // doesn't mean that the clock should run, and the end of a check must go by the setting.
    EXPECT_EQ(ClockInterval(), 900000);
    // Removes the start entry written by the load, which would otherwise fail the last check of
    // this test.
    QFile::remove(mScheduler::LogPath());

    QString statusDuring;
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_, [&] { statusDuring = main.PanelText(4); });
    // The check runs to its end within trigger(), so the results can be read without waiting.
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
    // The window is unloaded in the middle of the check, which then has to finish without its
    // panels, menu or clock.
    QObject::connect(&main, &frmMain::scheduleStarted, &scope_, [&] { main.Unload(); });
    QObject::connect(&main, &frmMain::scheduleFinished, &scope_, [&] { ++finished; });
    main.mnuToolsExecuteSchedule_Click();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(main.IsLoaded());
    // The clock goes with the window, so code that runs after the check must expect a null here.
    EXPECT_EQ(main.tmrSchedule(), nullptr);
    // The flag belongs to no window, so one left set would still be there at the next load.
    EXPECT_FALSE(mScheduler::ScheduleActive);
    Settle();
    // The clock's last word is its stop: it was not started again.
    const QString log = Log();
    EXPECT_TRUE(log.mid(log.lastIndexOf("\r\n*****")).contains("Paused/Stopped")) << log.toStdString();
    // The one start entry is from the load.
    EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
}

TEST_F(MainWindow, SavingTheSchedulerSettingsReArmsTheClock) {
    WriteScheduler(0, -1);
    LoadMain();
    ASSERT_FALSE(ClockEnabled());
    mSettings::SchedulerEnabled = 1;
    mSettings::ScheduleInterval = 4;
    // Nothing is called on the main window here: the save itself has to re-arm the clock. Index 4
    // is 45 minutes, 45 * 60000 = 2700000.
    mSettings::SaveSchedulerSettings(false);
    EXPECT_TRUE(ClockEnabled());
    EXPECT_EQ(ClockInterval(), 2700000);
    EXPECT_TRUE(Log().contains("Interval = 45 min"));
}

TEST_F(MainWindow, WithoutTheControlLibraryTheProgramStillRuns) {
    // Without its manifest the clock control can't be hosted. The load reports this once and goes
    // on, and from then on tmrSchedule() is null, which a check by hand must cope with.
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
    // Menu entries end in their index, as in EXPORT1 for item 1, while the toolbar button
    // cmdAddFeed has no digit. The two leading tabs are part of the expected format.
    for (const char* item : {"\t\t<FRMMAIN_MNUCATNEW0>Add New Category</FRMMAIN_MNUCATNEW0>",
                             "\t\t<FRMMAIN_MNUFILEITEM0>Exit</FRMMAIN_MNUFILEITEM0>",
                             "\t\t<FRMMAIN_MNUFEEDITEMEXPORT1>Export to TXT</FRMMAIN_MNUFEEDITEMEXPORT1>",
                             "\t\t<FRMMAIN_CMDADDFEED>Add Feed</FRMMAIN_CMDADDFEED>"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(item))) << item;
    }
    // The search is for the bare name, so neither an opening nor a closing tag for mnuCatLine1 may
    // appear.
    EXPECT_FALSE(text.contains("MNUCATLINE1"));
}

}  // namespace
