// Closing the main window: the close reminder and the close setting, the tray's Close,
// termination signals and the end of the session, and what closes with the window.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

#include "core/mINI.h"
#include "core/mSettings.h"
#include "feeds/NotificationPopup.h"
#include "feeds/mScheduler.h"
#include "shell/frmAbout.h"
#include "shell/frmAppSettings.h"
#include "shell/frmConfirmClose.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmOptionBar.h"
#include "shell/frmScheduler.h"
#include "shell/modShutdown.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::WaitUntil;

namespace {

using namespace main_window_tests;

// Answers the close reminder each time it shows, with the next answer of its script, and
// keeps what each showing looked like.
class ReminderAnswers {
public:
    // Answer{1} leaves both tick values false, and Respond applies them too, so a short answer
    // unticks a box that the load had ticked.
    struct Answer {
        int button;  // 0 "Close Now!", 1 "Keep Running", -1 its close box
        bool alwaysClose = false;
        bool dontShow = false;
        std::function<void()> whileOpen = {};  // runs while it is shown, before the answer
    };
    // Taken before the answer touches the reminder, so the ticks are those the user would find on
    // opening. The window and owner pointers are kept to be compared, and a kept window can be
    // hidden or unloaded by then.
    struct Showing {
        QWidget* window;
        QString caption;
        bool alwaysCloseTicked;
        bool dontShowTicked;
        Qt::WindowModality modality;
        QWidget* owner;
    };

    // Members are set up in the order they are declared, so the script, the index and the list
    // exist before answer_ can call Respond. The callback holds this, so the object has to stay
    // where it was built for as long as a reminder may show.
    explicit ReminderAnswers(std::vector<Answer> script = {})
        : script_(std::move(script)),
          answer_(testing_support::ShownForm(frmConfirmClose::Default()), [this](QWidget* w) { Respond(w); }) {}
    const std::vector<Showing>& Showings() const { return showings_; }

private:
    // Runs inside the reminder's modal showing. It records the state first, takes the next answer,
    // lets whileOpen act and then answers, so the close request that opened the reminder goes on
    // only after this returns.
    void Respond(QWidget* w) {
        frmConfirmClose& reminder = frmConfirmClose::Default();
        showings_.push_back({w, w->windowTitle(), reminder.chkAlwaysClose()->isChecked(),
                             reminder.chkDontShow()->isChecked(), w->windowModality(), w->parentWidget()});
        // Without an answer left the reminder is closed by its close box.
        const Answer answer = next_ < script_.size() ? script_[next_++] : Answer{-1};
        // The index has already moved on here, so a reminder that whileOpen brought up again would
        // take the next answer and not this one a second time.
        if (answer.whileOpen) answer.whileOpen();
        // whileOpen may have ended the program and taken the reminder down with it, as the signal
        // test does. Then there is nothing left to tick or click, and the scripted button is
        // dropped.
        if (reminder.IsVisible()) {
            // The boxes are set before the button because the click ends the reminder, and what
            // gets stored is what is ticked at that moment.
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
    // Declared last, so it is destroyed first and no callback can reach a script or list that is
    // already gone.
    testing_support::ModalAnswer answer_;
};

// Adds to the main window fixture what a close leaves behind: the stored section "app", the
// clock's last log entry, and a teardown that takes back the process-wide signal and session
// hooks.
class Closing : public MainWindow {
protected:
    // Handlers installed by a test capture its locals by reference, and an ASSERT can leave the
    // body before the test removes them itself. They therefore go before the base class takes the
    // main window down.
    void TearDown() override {
        modShutdown::RemoveSignalHandlers();
        modShutdown::StopWatchingSession();
        MainWindow::TearDown();
        // A new run of the program starts without an answer.
        frmConfirmClose::Default().bClose = false;
    }

    // A value of the section "app" as stored, "-" when the key is missing.
    QString AppValue(const char* key) const {
        // mINI reads from whichever file was set last, so it is pointed at the test's own file
        // before the read. The default "-" tells a missing key from a stored "0" or an empty
        // value.
        mINI::SetINIFile(File("AppCfg.cfg"), mSettings::kIniBufferSize);
        return mINI::ReadINI(QStringLiteral("app"), QLatin1String(key), QStringLiteral("-"));
    }

    // The last entry the scheduler clock wrote.
    QString LastClockEntry() const {
        // An entry starts with a line break and a row of asterisks, so the text from the last such
        // mark to the end is the newest entry. Without a mark lastIndexOf gives -1 and mid returns
        // the whole log.
        const QString log = Log();
        return log.mid(log.lastIndexOf("\r\n*****"));
    }
};

// Each row acts as a run of its own: write the settings, load, close once, then compare what
// happened to the window with what was stored. The rows share one process, so the counters and the
// reminder's flag are set back by hand.
TEST_F(Closing, TheCloseDecisionFollowsTheReminderAndTheSettings) {
    enum Via { kCloseBox, kFileExit };
    struct Case {
        const char* name;
        const char* app;  // the section "app" before the close
        Via via;
        int answer;  // the reminder's answer; -2 when no reminder is expected
        bool alwaysClose;
        bool dontShow;
        bool ends;            // else the window goes behind the tray icon
        const char* confirm;  // stored afterwards
        const char* close;
        const char* mins;
    };
    // The button decides this close and the boxes decide what is stored: Keep Running with always
    // close ticked stores close 1 and mins 0, yet the window stays. With the reminder off, a
    // missing close value ends the program while close 0 sends it to the tray. A stored "01" still
    // asks and is written back as "1".
    const Case cases[] = {
        {"no settings, Keep Running", "", kCloseBox, 1, false, false, false, "1", "0", "1"},
        {"no settings, Close Now!", "", kCloseBox, 0, false, false, true, "1", "0", "1"},
        {"File Exit asks too", "", kFileExit, 1, false, false, false, "1", "0", "1"},
        {"Keep Running, reminder off", "", kCloseBox, 1, false, true, false, "0", "0", "1"},
        {"Close Now!, both ticked", "", kCloseBox, 0, true, true, true, "0", "1", "0"},
        {"Keep Running, always close ticked", "", kCloseBox, 1, true, false, false, "1", "1", "0"},
        {"reminder closed by its close box", "", kCloseBox, -1, false, false, false, "-", "-", "-"},
        {"reminder off, no close value", "[app]\r\nconfirm=0\r\n", kCloseBox, -2, false, false, true, "0", "-", "-"},
        {"reminder off, close 0", "[app]\r\nconfirm=0\r\nclose=0\r\n", kFileExit, -2, false, false, false, "0", "0",
         "-"},
        {"reminder off, close 1", "[app]\r\nconfirm=0\r\nclose=1\r\n", kCloseBox, -2, false, false, true, "0", "1",
         "-"},
        {"reminder on as 01", "[app]\r\nconfirm=01\r\n", kCloseBox, 1, false, false, false, "1", "0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("AppCfg.cfg", c.app);
        tray_ = TrayState{};
        programEnds_ = 0;
        // The default instance outlives its window, so the answer of the row before would still be
        // in it.
        frmConfirmClose::Default().bClose = false;
        frmMain& main = LoadMain();
        main.Window()->show();
        std::vector<ReminderAnswers::Answer> script;
        // For a row without a reminder the script stays empty. Should one show all the same, it is
        // closed by its close box and counted, so the row fails at the count and does not hang.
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
            EXPECT_TRUE(WaitUntil([&] { return programEnds_ == 1; }));
        } else {
            // Fatal, because the checks that follow ask a window that must still be loaded.
            ASSERT_TRUE(main.IsLoaded());
            EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }));
            // The first time in this run with the balloon.
            EXPECT_EQ(tray_.balloons, QList<int>({5000}));
            // Lets queued work run first, so that an end of the program still on its way would be
            // counted before the check for zero.
            Settle();
            EXPECT_EQ(programEnds_, 0);
        }
        EXPECT_EQ(AppValue("confirm"), c.confirm);
        EXPECT_EQ(AppValue("close"), c.close);
        EXPECT_EQ(AppValue("mins"), c.mins);
        // A row that ended behind the tray still has its main window loaded. Unloading everything
        // makes the next row load afresh from its own file.
        platform::Form::UnloadAll(platform::UnloadMode::AppWindows);
        Settle();
    }
}

// Closes twice with one reminder script. The first close stores the answer with the reminder
// switched off, and the second must act on the stored close value alone.
TEST_F(Closing, TheStoredAnswerDecidesTheNextCloseWithoutAQuestion) {
    struct Case {
        const char* name;
        ReminderAnswers::Answer answer;
        bool secondEnds;
    };
    // The answers read button, always close, don't show. {1, false, true} stores close 0, so the
    // second close goes to the tray; {0, true, true} stores close 1, so the second close ends the
    // program.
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
        // After "Close Now!" the window is gone and has to be loaded again. The result is dropped
        // and main is used further on, so this relies on LoadMain giving the same frmMain object
        // each time.
        if (!main.IsLoaded()) {
            Settle();
            LoadMain();  // the next run of the program
        }
        main.Window()->show();
        main.Window()->close();
        // The count is still that of the first close: a second question would have raised it to 2.
        EXPECT_EQ(reminder.Showings().size(), 1u);
        EXPECT_EQ(main.IsLoaded(), !c.secondEnds);
        if (!c.secondEnds) {
            EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }));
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
    // The first answer is Keep Running with both boxes unticked, the second closes the reminder by
    // its close box.
    ReminderAnswers reminder({ReminderAnswers::Answer{1}, ReminderAnswers::Answer{-1}});
    main.Window()->close();
    ASSERT_EQ(reminder.Showings().size(), 1u);
    // A copy, not a reference: the second showing appends to the vector and may move its elements.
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
    EXPECT_EQ(
        dialog.lblInfo(1)->text(),
        "This software can continue running in your System Tray, so that scheduled tasks will be executed in time.");
    EXPECT_EQ(dialog.lblInfo(2)->text(), "You can change this behavior anytime from Application Settings Panel.");
    EXPECT_EQ(dialog.lblInfo(3)->text(), "Note:");
    EXPECT_EQ(dialog.chkAlwaysClose()->text(),
              "Always Exit completely when I close program; don't execute scheduled Tasks.");
    EXPECT_EQ(dialog.chkDontShow()->text(), "Don't show this Reminder again.");
    EXPECT_EQ(dialog.btnOK(0)->text(), "Close Now!");
    EXPECT_EQ(dialog.btnOK(1)->text(), "Keep Running");
    // The box was ticked from the stored close=1 and the answer unticked it, so close goes from 1
    // to 0 and mins from 0 to 1.
    EXPECT_EQ(AppValue("close"), "0");
    EXPECT_EQ(AppValue("mins"), "1");

    // A load would tick the box again from the file; the kept window shows it as left.
    Write("AppCfg.cfg", "[app]\r\nclose=1\r\n");
    // The window is behind the tray after the first answer and must be brought back before it can
    // be closed by its own close box.
    main.HandleSystrayMenu("show");
    main.Window()->close();
    ASSERT_EQ(reminder.Showings().size(), 2u);
    EXPECT_EQ(reminder.Showings()[1].window, first.window);
    EXPECT_FALSE(reminder.Showings()[1].alwaysCloseTicked);
    // Closed by its close box: the answer stays "Keep Running", nothing is stored.
    EXPECT_TRUE(main.IsLoaded());
    EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }));
    // This is the 1 the test wrote just before, so the close box stored nothing. It also unloads
    // the reminder, where the button above only hid it.
    EXPECT_EQ(AppValue("close"), "1");
    EXPECT_FALSE(dialog.IsLoaded());
}

TEST_F(Closing, TrayCloseWithKeepRunningAsksOnceAndLeavesEveryWindowOpen) {
    Write("AppCfg.cfg", "");
    // Set before LoadMain, as the load is what acts on the command line.
    frmMain::SetCommandLine("-s");
    frmMain& main = LoadMain();
    frmAbout::Default().Show();
    frmLanguage::Default().Show();
    // The script holds one answer. A second reminder opened by the nested requests would find none
    // left, be closed by its close box and raise the count to 2.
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
    EXPECT_TRUE(WaitUntil([&] { return main.IsInTray(); }));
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
    // The checks above name the forms opened here; this one also catches a form that the main
    // window loaded by itself.
    EXPECT_TRUE(platform::Form::Loaded().isEmpty());
    EXPECT_FALSE(tray_.visible);
    EXPECT_TRUE(WaitUntil([&] { return programEnds_ == 1; }));
}

TEST_F(Closing, AFeedWindowOrDialogInsideTheMainWindowUnloadsWithIt) {
    frmMain& main = LoadMain();
    // A dialog the main window owns (opened modally over it), as the settings dialogs are.
    testing_support::ModalAnswer close(testing_support::ShownForm(frmScheduler::Default()),
                                       [&](QWidget*) { main.mnuFileItem_Click(0); });
    // Returns only once the dialog has closed. The callback closes the main window from inside
    // that call, so the menu handler has to finish after its own window was unloaded.
    main.mnuToolsSchedule_Click();
    EXPECT_TRUE(close.Seen());
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_FALSE(frmScheduler::Default().IsLoaded());
    EXPECT_FALSE(platform::Form::Loaded().contains(&frmScheduler::Default()));
}

TEST_F(Closing, ClosingDuringAScheduledCheckEndsItsWaitAndAnnouncesNothing) {
    testing_support::HttpTestServer server;
    testing_support::HttpResponse slow =
        testing_support::HttpResponse::Ok("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow</title>"
                                          "<item><title>One</title><link>http://example.org/1</link>"
                                          "<pubDate>Mon, 06 Jan 2025 10:00:00 GMT</pubDate></item>"
                                          "</channel></rss>");
    // Never answered: the window closes once the check waits for it.
    slow.held = true;
    // This feed would answer at once, so a request count of zero shows that the check stopped and
    // not that it was still waiting.
    server.Route("/second", testing_support::HttpResponse::Ok("<rss version=\"2.0\"><channel/></rss>"));
    const QString slowId = "0A1B2C3D-0000-4000-8000-000000000001";
    const QChar sep(5);
    // confirm=0 with close=1 lets the window close without a question, and ena=1 has the clock
    // running from the load. Each s_ entry joins a 0, the feed's id, its address and its name with
    // the character 5.
    Write("AppCfg.cfg", (QStringLiteral("[app]\r\nconfirm=0\r\nclose=1\r\n[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\n") +
                         "s_1=0" + sep + slowId + sep + server.Url("/slow") + sep + "Slow\r\n" + "s_2=0" + sep +
                         "0A1B2C3D-0000-4000-8000-000000000002" + sep + server.Url("/second") + sep + "Second\r\n")
                            .toUtf8());
    // The factory holds its own share of the counter. It returns no popup, so a wrong announcement
    // is counted without a window coming up.
    auto popups = std::make_shared<int>(0);
    const NotificationPopupFactory previousPopups =
        SetNotificationPopupFactory([popups]() -> std::shared_ptr<INotificationPopup> {
            ++*popups;
            return nullptr;
        });
    frmMain& main = LoadMain();
    main.Window()->show();
    // Filled in only now because it needs the loaded window, and before Route is given the
    // response. The close thus arrives while the check is waiting for this very request.
    slow.whenRequested = [&] { main.Window()->close(); };
    server.Route("/slow", slow);
    int finished = 0;
    QObject::connect(&main, &frmMain::scheduleFinished, &scope_, [&] { ++finished; });
    main.mnuToolsExecuteSchedule_Click();
    // Put back before the first check, so that a failing ASSERT added below could not leave the
    // counting factory in place for other tests.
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
    // The one start is that of the load. A check normally hands over to the clock again when it
    // finishes, which must not happen for a closed window.
    EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
    EXPECT_TRUE(WaitUntil([&] { return programEnds_ == 1; }));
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
        // No script: a reminder that showed would be closed by its close box and counted, so the
        // signal test would fail and not hang.
        ReminderAnswers reminder;
        // The test waits for the window to go and does not count on the handler having run by the
        // time raise returns.
        ASSERT_EQ(std::raise(signalNumber), 0);
        ASSERT_TRUE(WaitUntil([&] { return !main.IsLoaded(); }));
        EXPECT_EQ(received, QList<int>({signalNumber}));
        EXPECT_TRUE(reminder.Showings().empty());
        EXPECT_TRUE(platform::Form::Loaded().isEmpty());
        EXPECT_TRUE(LastClockEntry().contains("Paused/Stopped")) << Log().toStdString();
        // An end by signal is counted in programExits_, while the closes by the user above are
        // counted in programEnds_. The second must stay at zero even after queued events have run.
        EXPECT_EQ(programExits_, 1);
        Settle();
        EXPECT_EQ(programEnds_, 0);
        // The callback refers to this round's list, so it must be gone before the next round
        // starts.
        modShutdown::RemoveSignalHandlers();
    }
}

TEST_F(Closing, ASignalWhileTheReminderAsksEndsTheProgramOnce) {
    Write("AppCfg.cfg", "");
    frmMain& main = LoadMain();
    main.Window()->show();
    ASSERT_TRUE(modShutdown::InstallSignalHandlers([&](int) { main.EndProgram(platform::UnloadMode::TaskManager); }));
    // The signal arrives inside the reminder's modal loop, and the wait there lets it unload the
    // main window. Respond then finds the reminder no longer visible and drops the scripted Keep
    // Running.
    ReminderAnswers reminder({{1, false, false, [&] {
                                   ASSERT_EQ(std::raise(SIGTERM), 0);
                                   WaitUntil([&] { return !main.IsLoaded(); });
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
    // sendEvent delivers at once, so the whole close has happened when it returns and the checks
    // need no wait.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(main.IsLoaded());
    EXPECT_TRUE(reminder.Showings().empty());
    EXPECT_EQ(programExits_, 1);
    EXPECT_TRUE(LastClockEntry().contains("Paused/Stopped"));
    modShutdown::StopWatchingSession();
}

// Each command is tried twice: once to open its dialog, and once more from inside the modal
// showing, where it must not open a second one. The rows cover the menu, the toolbar and the tray.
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
            // Lives in a block of its own, so that it stops answering before the next row opens
            // what may be the same dialog.
            testing_support::ModalAnswer answer(testing_support::ShownForm(*c.dialog), [&](QWidget* window) {
                ++shown;
                owner = window->parentWidget();
                modality = window->windowModality();
                // A second request while it is open only brings it forward.
                c.open(main);
                // Ends the modal showing; without it the outer open call would not return.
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

}  // namespace
