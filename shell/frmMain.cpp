#include "shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/AppPath.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/Errors.h"
#include "core/platform/HttpRequest.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/FeedDataStore.h"
#include "feeds/mFeedsDB.h"
#include "feeds/mScheduler.h"
#include "shell/Form8.h"
#include "shell/ShellImages.h"
#include "shell/SysTray.h"
#include "shell/Twips.h"
#include "shell/frmAbout.h"
#include "shell/frmConfirmClose.h"
#include "shell/frmLanguage.h"
#include "shell/frmOptionBar.h"
#include "shell/frmSplash.h"
#include "shell/frmWebsite.h"
#include "shell/modIcon.h"
#include "shell/modShutdown.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

namespace {

// Design sizes, in twips.
constexpr double kClientWidth = 14085;
constexpr double kClientHeight = 10710;
constexpr double kStripHeight = 915;
constexpr double kBannerStripHeight = 1872;
constexpr double kPanelWidth = 3500;

QString& CommandLineText() {
    static QString text;
    return text;
}

frmMain::ProgramEnd& InstalledProgramEnd() {
    static frmMain::ProgramEnd end;
    return end;
}

frmMain::ProgramEnd& InstalledProgramExit() {
    static frmMain::ProgramEnd exit;
    return exit;
}

// Quits now when no window is left open, else as soon as the last one closes.
void DefaultProgramEnd() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || w->testAttribute(Qt::WA_DontShowOnScreen)) continue;
        if (type == Qt::Window || type == Qt::Dialog) {
            QApplication::setQuitOnLastWindowClosed(true);
            return;
        }
    }
    QCoreApplication::quit();
}

void RunProgramEnd() {
    if (InstalledProgramEnd()) {
        InstalledProgramEnd()();
    } else {
        DefaultProgramEnd();
    }
}

void RunProgramExit() {
    if (InstalledProgramExit()) {
        InstalledProgramExit()();
    } else {
        // Every running event loop returns, nested ones first (a scheduled check's wait, a
        // modal dialog or box): the code that runs them finishes its step, so no file is
        // left half written, and then the program's main loop ends. Loops started after
        // this return at once.
        QCoreApplication::exit(0);
        // Before the main loop has started (a signal heard in the splash's first show) it
        // would forget that exit as it starts: it is asked for again as the loop's first
        // event.
        if (QThread::currentThread()->loopLevel() == 0) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
    }
}

// The steps of the start running now, and the end asked for meanwhile.
struct StartSteps {
    int running = 0;
    std::optional<platform::UnloadMode> end;
};

StartSteps& Start() {
    static StartSteps steps;
    return steps;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Instances and start switches

frmMain& frmMain::Default() {
    static frmMain* const instance = new frmMain(false);
    return *instance;
}

frmMain& frmMain::DesignCopy() {
    static frmMain* const instance = new frmMain(true);
    return *instance;
}

frmMain::frmMain(bool designCopy) : platform::Form(QStringLiteral("frmMain")), designCopy_(designCopy) {}

void frmMain::SetCommandLine(const QString& commandLine) { CommandLineText() = commandLine; }

QString frmMain::CommandLine() { return CommandLineText(); }

QString frmMain::JoinArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments.join(QLatin1Char(' '));
}

frmMain::ProgramEnd frmMain::SetProgramEnd(ProgramEnd end) {
    ProgramEnd previous = std::move(InstalledProgramEnd());
    InstalledProgramEnd() = std::move(end);
    return previous;
}

frmMain::ProgramEnd frmMain::SetProgramExit(ProgramEnd exit) {
    ProgramEnd previous = std::move(InstalledProgramExit());
    InstalledProgramExit() = std::move(exit);
    return previous;
}

// ---------------------------------------------------------------------------------------
// The window

frmMain::~frmMain() = default;

QMainWindow* frmMain::MainWindow() const { return qobject_cast<QMainWindow*>(Window()); }
QMdiArea* frmMain::MdiArea() const { return mdiArea_; }
QDockWidget* frmMain::ucFormDock() const { return ucFormDock_; }
QToolButton* frmMain::cmdWebsite() const { return cmdWebsite_; }

QTabBar* frmMain::oTabs() const { return mdiArea_ ? mdiArea_->findChild<QTabBar*>() : nullptr; }

QAction* frmMain::MenuItem(const QString& name, int index) const {
    const platform::Control* c = FindControl(name, index);
    return c ? qobject_cast<QAction*>(c->object) : nullptr;
}

QMenu* frmMain::Menu(const QString& name) const {
    const platform::Control* c = FindControl(name, -1);
    return c ? qobject_cast<QMenu*>(c->object) : nullptr;
}

QString frmMain::PanelText(int panel) const {
    if (panel < 1 || panel > 4 || !panels_[static_cast<size_t>(panel - 1)]) return {};
    return panels_[static_cast<size_t>(panel - 1)]->text();
}

void frmMain::SetPanelText(int panel, const QString& text) {
    if (panel < 1 || panel > 4 || !panels_[static_cast<size_t>(panel - 1)]) return;
    panels_[static_cast<size_t>(panel - 1)]->setText(text);
}

bool frmMain::IsInTray() const { return hiddenInTray_ && Window() != nullptr && !Window()->isVisible(); }

QWidget* frmMain::CreateWindow() {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("frmMain"));
    // The design caption holds the branding tokens, so the language file's caption item
    // gives the branded caption in every language.
    window->setWindowTitle(QStringLiteral("[ProgramName] by [CompanyName]"));
    // The toolbar and dock entries of the frame's own context menu would compete with
    // the "Option Bar" command.
    window->setContextMenuPolicy(Qt::PreventContextMenu);
    window->setDockOptions(QMainWindow::AnimatedDocks);

    mdiArea_ = new QMdiArea(window);
    mdiArea_->setViewMode(QMdiArea::TabbedView);
    mdiArea_->setTabsClosable(true);
    mdiArea_->setTabsMovable(true);
    mdiArea_->setDocumentMode(true);
    mdiArea_->setBackground(window->palette().brush(QPalette::Dark));
    window->setCentralWidget(mdiArea_);

    BuildMenus(window);
    BuildToolbar(window);

    // The pane's own bar carries the caption; the dock's title bar keeps the close button.
    ucFormDock_ = new QDockWidget(QString(), window);
    ucFormDock_->setObjectName(QStringLiteral("frmOptionBar"));
    ucFormDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    ucFormDock_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    window->addDockWidget(Qt::LeftDockWidgetArea, ucFormDock_);
    window->resizeDocks({ucFormDock_.data()}, {Twips::ToPixelsX(kPanelWidth)}, Qt::Horizontal);
    ucFormDock_->installEventFilter(this);

    BuildStatusBar(window);
    AddControl(QStringLiteral("ucFormDock"), QStringLiteral("TabDock"), ucFormDock_);

    if (!designCopy_) CreateScheduleClock();

    // Restored, the window is centred with its designed client area; it opens maximised.
    const QSize client = Twips::ToPixels(kClientWidth, kClientHeight);
    window->resize(client);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(client.width() / 2, client.height() / 2));
    }
    window->setWindowState(Qt::WindowMaximized);
    window->installEventFilter(this);
    return window;
}

// ---------------------------------------------------------------------------------------
// Load

void frmMain::OnLoad() {
    // The copy for the language file keeps its design texts and touches nothing else.
    if (designCopy_) return;
    QMainWindow* window = MainWindow();

    endingProgram_ = false;
    // A step below that may show a box or a dialog runs events, and may hear the program's
    // end meanwhile (a signal, the session): the rest of the load is skipped then.
    const auto ended = [this] { return endingProgram_ || !IsLoaded(); };

    // The program folder, then the option pane with the category tree and today's date.
    window->setWindowTitle(modQuindle::GenericTitle());
    PrepareProgramFolder();
    if (ended()) return;
    DockOptionPane();
    if (ended()) return;
    SetPanelText(2, QLocale().toString(QDate::currentDate(), QStringLiteral("dddd, dd MMMM yyyy")));

    // The scheduler clock; the first check follows one interval later.
    ArmScheduleClock();
    if (ended()) return;

    // Icons, then the user's language, before anything below shows a text.
    modIcon::SetIcon(window, QStringLiteral("AAA"), true);
    const QString storedLanguage = mRegistry::GetUserSetting(mRegistry::kLanguage, QString());
    modLanguages::CreateLang();
    modLanguages::SetCurrentLanguage(mRegistry::GetUserSetting(mRegistry::kLanguage, QStringLiteral("English")));
    modLanguages::LoadDefaultMessages();
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());

    // "-s" starts behind the tray icon, with the balloon already in the user's language.
    if (CommandLine() == QLatin1String("-s")) AddToSystemTray();

    // The first run. English is stored first, so closing the dialog still ends it.
    if (storedLanguage.isEmpty()) {
        mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("English"));
        // The splash would stand over the dialog, both centred on the screen.
        frmSplash::Default().Hide();
        modShutdown::RaiseAtTestPoint("language-dialog");
        frmLanguage::Default().ShowModal(nullptr);
        // The dialog's own events may have closed the main window meanwhile.
        if (ended()) return;
    }

    // Branding.
    window->setWindowTitle(modQuindle::ProgramName + QStringLiteral(" by ") + modQuindle::CompanyName);
    cmdWebsite_->setText(QStringLiteral("Visit ") + modQuindle::Website);
    if (modQuindle::UseCustomIcon && frmSplash::Default().Window() != nullptr) {
        window->setWindowIcon(frmSplash::Default().Window()->windowIcon());
    }
    if (modQuindle::ShowBanner) ShowBanner();
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    MDIForm_Resize();

    // The help opens on the first start only.
    if (mRegistry::GetUserSetting(mRegistry::kShowHelp, QStringLiteral("1")) == QLatin1String("1")) {
        Form8::OpenHelp();
        mRegistry::SaveUserSetting(mRegistry::kShowHelp, QStringLiteral("0"));
    }
}

void frmMain::PrepareProgramFolder() {
    if (!FeedDataStore::EnsureDataFolder()) {
        // Told once, now: the feeds cannot keep their items without it.
        platform::MsgBox(QStringLiteral("The folder \"") + QDir::toNativeSeparators(FeedDataStore::DataFolder()) +
                             QStringLiteral("\" could not be created. Feeds cannot keep their items until it "
                                            "exists.\r\n\r\nMake sure this account may write to the program folder, "
                                            "then start the program again."),
                         platform::vbExclamation, QStringLiteral("Data Folder Missing!"));
    }
    mFeedsDB::SeedDatabase();
}

void frmMain::DockOptionPane() {
    frmOptionBar& pane = frmOptionBar::Default();
    pane.Load();
    if (pane.Window() != nullptr) {
        ucFormDock_->setWidget(pane.Window());
        pane.Window()->show();
    }
    ucFormDock_->show();
    if (QAction* bar = MenuItem(QStringLiteral("mnuToolsOptionBar"))) bar->setChecked(true);
}

void frmMain::ShowBanner() {
    picture1_->setFixedHeight(Twips::ToPixelsY(kBannerStripHeight));
    const int top = Twips::ToPixelsY(kStripHeight);
    wbBanner_->setGeometry(0, top, picture1_->width(), picture1_->height() - top);
    wbPicture_->show();
    wbBanner_->show();
    // The banner is shown as text only: no scripts, nothing else loaded from outside.
    auto* request = new platform::HttpRequest(wbBanner_);
    try {
        request->Open(QStringLiteral("GET"), modQuindle::BannerURL);
    } catch (const platform::VbError&) {
        request->deleteLater();
        return;
    }
    const QPointer<QTextBrowser> banner = wbBanner_;
    connect(request, &platform::HttpRequest::completed, request, [request, banner] {
        if (banner && !request->TransportFailed() && request->Status() == 200) banner->setHtml(request->ResponseText());
        request->deleteLater();
    });
    request->Send();
}

void frmMain::MDIForm_Resize() {
    QMainWindow* window = MainWindow();
    if (window == nullptr) return;
    if (window->isMinimized() && !designCopy_) AddToSystemTray();
    LayoutToolbar();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The event's type is tested first: a watched widget may be half destroyed when its
    // last events arrive, and is then no longer one of the widgets below.
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // A caption changed (a language was applied): the buttons make room for it.
        if (watched == picture1_) LayoutToolbar();
        break;
    case QEvent::Resize:
        if (Window() != nullptr && watched == Window()) MDIForm_Resize();
        break;
    case QEvent::WindowStateChange:
        if (Window() != nullptr && watched == Window() && Window()->isMinimized()) {
            // Hidden once the state change is over, not in the middle of it.
            const int generation = generation_;
            QTimer::singleShot(0, this, [this, generation] {
                if (generation == generation_ && IsLoaded() && Window()->isMinimized()) MDIForm_Resize();
            });
        }
        break;
    case QEvent::Close:
        if (watched == ucFormDock_) ucFormDock_PanelClosed();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Closing

bool frmMain::OnQueryUnload(platform::UnloadMode mode) { return MDIForm_QueryUnload(mode); }

bool frmMain::MDIForm_QueryUnload(platform::UnloadMode mode) {
    if (designCopy_) return true;
    // The session ends, or the system asks from outside: nobody is there to answer.
    if (mode == platform::UnloadMode::AppWindows || mode == platform::UnloadMode::TaskManager || endingProgram_) {
        return true;
    }
    // The close box, the window menu, File > "Exit", the tray's "Close". A reminder that
    // is open already answers this request as well.
    if (askingToClose_) return false;
    bool close = false;
    if (mSettings::ReadConfirmOnClose()) {
        frmConfirmClose& reminder = frmConfirmClose::Default();
        askingToClose_ = true;
        reminder.ShowModal(Window());
        askingToClose_ = false;
        // Ended meanwhile without a question (the session, a signal): nothing is left to decide.
        if (!IsLoaded() || endingProgram_) return false;
        close = reminder.bClose;
    } else {
        close = mSettings::ReadExitOnClose();
    }
    if (close) return true;
    // Keep running: minimised, the window goes behind its tray icon.
    Window()->setWindowState(Window()->windowState() | Qt::WindowMinimized);
    return false;
}

void frmMain::OnUnload() {
    ++generation_;
    if (designCopy_) return;
    // A running check ends its wait now, announces nothing and then leaves the window alone.
    mScheduler::StopSchedule();
    StopScheduleClock();
    if (oSysTray_) {
        oSysTray_->SetVisible(false);
        oSysTray_.release()->deleteLater();
    }
    hiddenInTray_ = false;
    mSettings::SetEnableScheduleHook(nullptr);
    frmSplash::Default().Unload();
    // The feed windows, the option pane and the dialogs it owns close with the window.
    UnloadChildWindows();
    frmOptionBar::Default().Unload();
    if (!endingProgram_) QTimer::singleShot(0, QCoreApplication::instance(), [] { RunProgramEnd(); });
}

void frmMain::UnloadChildWindows() {
    QWidget* window = Window();
    if (window == nullptr) return;
    const auto inside = [window](const QWidget* w) {
        for (const QWidget* p = w ? w->parentWidget() : nullptr; p != nullptr; p = p->parentWidget()) {
            if (p == window) return true;
        }
        return false;
    };
    for (platform::Form* form : platform::Form::Loaded()) {
        if (form == this || !form->IsLoaded() || !inside(form->Window())) continue;
        form->Unload(platform::UnloadMode::FormMdiForm);
    }
}

void frmMain::CloseFromTray() {
    // Asks at most once; when the close goes ahead, every other window goes too.
    if (!Unload(platform::UnloadMode::FormCode)) return;
    mUtil::UnloadAllForms();
}

void frmMain::EndProgram(platform::UnloadMode mode) {
    if (endingProgram_ || designCopy_) return;
    endingProgram_ = true;
    if (Start().running > 0) {
        // A step of the start runs below this one: its windows go once it has returned.
        Start().end = mode;
    } else {
        UnloadForEnd(mode);
    }
    RunProgramExit();
}

void frmMain::UnloadForEnd(platform::UnloadMode mode) {
    if (IsLoaded()) Unload(mode);
    platform::Form::UnloadAll(mode);
}

frmMain::StartStep::StartStep() { ++Start().running; }

frmMain::StartStep::~StartStep() {
    StartSteps& start = Start();
    if (--start.running > 0 || !start.end) return;
    frmMain::Default().UnloadForEnd(*std::exchange(start.end, std::nullopt));
}

// ---------------------------------------------------------------------------------------
// Tray

void frmMain::AddToSystemTray() {
    QWidget* window = Window();
    if (window == nullptr || designCopy_) return;
    if (!oSysTray_) {
        oSysTray_ = SysTray::Create();
        connect(oSysTray_.get(), &ISysTray::MouseUp, this, [this](int button) { oSysTray_MouseUp(button); });
        connect(oSysTray_.get(), &ISysTray::MouseDblClick, this, [this] { oSysTray_MouseDblClick(); });
        oSysTray_->SetToolTip(modQuindle::GenericTitle());
        oSysTray_->SetIcon(window->windowIcon());
        oSysTray_->SetBalloonTitle(modQuindle::ProgramName + QLatin1Char(' ') +
                                   Lang().getMessages(QStringLiteral("MSG_MINIMIZED")));
        oSysTray_->SetBalloonText(Lang().getMessages(QStringLiteral("MSG_TRAY")));
        oSysTray_->SetVisible(true);
        if (!oSysTray_->IsAvailable()) {
            // Nothing on this desktop shows the icon: a hidden window could never come back.
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
            return;
        }
        oSysTray_->ShowBalloon(5000);
    } else {
        if (!oSysTray_->IsAvailable()) {
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
            return;
        }
        if (QAction* show = MenuItem(QStringLiteral("mnuSysTrayShow"))) show->setText(QStringLiteral("Show"));
    }
    hiddenInTray_ = true;
    window->hide();
}

void frmMain::HandleSystrayMenu(const QString& sKey) {
    if (!IsLoaded()) return;
    if (sKey == QLatin1String("show")) {
        QWidget* window = Window();
        QAction* show = MenuItem(QStringLiteral("mnuSysTrayShow"));
        // The toggle follows what the user sees, whatever the item's caption says.
        if (!window->isVisible()) {
            if (show) show->setText(QStringLiteral("Hide"));
            hiddenInTray_ = false;
            window->setWindowState(Qt::WindowNoState);
            window->show();
            window->raise();
            window->activateWindow();
        } else {
            if (show) show->setText(QStringLiteral("Show"));
            hiddenInTray_ = true;
            window->hide();
        }
    } else if (sKey == QLatin1String("add_feed")) {
        mnuFeedsAdd_Click();
    } else if (sKey == QLatin1String("email_settings")) {
        mnuToolsEmailSettings_Click();
    } else if (sKey == QLatin1String("scheduler_settings")) {
        mnuToolsSchedule_Click();
    } else if (sKey == QLatin1String("app_settings")) {
        mnuToolsAppSettings_Click();
    } else if (sKey == QLatin1String("help_file")) {
        Form8::OpenHelp();
    } else if (sKey == QLatin1String("help_email")) {
        mUtil::OpenURL(QStringLiteral("mailto:") + modQuindle::VersionInfo().supportMail, Window());
    } else if (sKey == QLatin1String("help_website")) {
        mUtil::OpenURL(modQuindle::VersionInfo().familyWebsite, Window());
    } else if (sKey == QLatin1String("close")) {
        CloseFromTray();
    }
}

void frmMain::oSysTray_MouseUp(int button) {
    if (button != 2 || !IsLoaded() || !oSysTray_) return;
    const platform::QtTreeView* tree = frmOptionBar::Default().Tree();
    if (QAction* add = MenuItem(QStringLiteral("mnuSysTrayAddFeed"))) add->setEnabled(tree && tree->SelectedNode());
    QMenu* menu = Menu(QStringLiteral("mnuSysTray"));
    if (menu == nullptr) return;
    menu->setDefaultAction(MenuItem(QStringLiteral("mnuSysTrayShow")));
    oSysTray_->PopupMenu(menu);
}

void frmMain::oSysTray_MouseDblClick() { HandleSystrayMenu(QStringLiteral("show")); }
