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
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/modIcon.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/modSkin.h"
#include "core/platform/AppPath.h"
#include "core/platform/ComponentHost.h"
#include "core/platform/Errors.h"
#include "core/platform/HttpRequest.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/mScheduler.h"
#include "shell/Form8.h"
#include "shell/ShellImages.h"
#include "shell/SysTray.h"
#include "shell/Twips.h"
#include "shell/frmAbout.h"
#include "shell/frmLanguage.h"
#include "shell/frmOptionBar.h"
#include "shell/frmSplash.h"
#include "shell/frmWebsite.h"

using modLanguages::Lang;

namespace {

const QString kTimerProgId = QStringLiteral("Ticklet.HighResTimer");
const QString kStatusReady = QStringLiteral("Status: Ready.");
const QString kStatusExecuting = QStringLiteral("Status: Executing Schedule");

// Design sizes, in twips.
constexpr double kClientWidth = 14085;
constexpr double kClientHeight = 10710;
constexpr double kStripHeight = 915;
constexpr double kBannerStripHeight = 1872;
constexpr double kButtonTop = 60;
constexpr double kButtonHeight = 795;
constexpr double kWebsiteLeft = 8700;  // right of "Schedule" (7260 + 1400), not over it
constexpr double kWebsiteRightGap = 200;
constexpr double kPanelWidth = 3500;

QString& CommandLineText() {
    static QString text;
    return text;
}

frmMain::ProgramEnd& InstalledProgramEnd() {
    static frmMain::ProgramEnd end;
    return end;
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

void frmMain::BuildMenus(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    const auto menu = [&](QMenu* parent, const QString& name, const QString& caption, bool inMenuBar = true) {
        auto* m = new QMenu(caption, window);
        m->setObjectName(name);
        if (parent != nullptr) {
            parent->addMenu(m);
        } else if (inMenuBar) {
            bar->addMenu(m);
        }
        AddControl(name, QStringLiteral("Menu"), m);
        return m;
    };
    const auto item = [&](QMenu* parent, const QString& name, int index, const QString& caption,
                          const QKeySequence& shortcut, std::function<void()> handler) {
        auto* a = new QAction(caption, window);
        a->setObjectName(index >= 0 ? name + QString::number(index) : name);
        if (!shortcut.isEmpty()) a->setShortcut(shortcut);
        parent->addAction(a);
        if (handler) connect(a, &QAction::triggered, this, [handler](bool) { handler(); });
        AddControl(name, QStringLiteral("Menu"), a, index);
        return a;
    };
    // Separators are listed so that every menu can be found by name; they carry no text.
    const auto line = [&](QMenu* parent, const QString& name, bool visible = true) {
        QAction* a = parent->addSeparator();
        a->setObjectName(name);
        a->setVisible(visible);
        AddControl(name, QStringLiteral("MenuSeparator"), a);
        return a;
    };

    QMenu* file = menu(nullptr, QStringLiteral("mnuFile"), QStringLiteral("&File"));
    item(file, QStringLiteral("mnuFileItem"), 0, QStringLiteral("Exit"), {}, [this] { mnuFileItem_Click(0); });

    QMenu* cat = menu(nullptr, QStringLiteral("mnuCat"), QStringLiteral("Feed &Manager"));
    item(cat, QStringLiteral("mnuCatNew"), -1, QStringLiteral("Add New Category"), QKeySequence(Qt::CTRL | Qt::Key_C),
         [this] { mnuCatNew_Click(); });
    line(cat, QStringLiteral("mnuCatLine1"));
    item(cat, QStringLiteral("mnuCatEdit"), -1, QStringLiteral("Edit Category Details"), {}, [this] { mnuCatEdit_Click(); });
    item(cat, QStringLiteral("mnuCatDel"), -1, QStringLiteral("Delete selected Category"), {}, [this] { mnuCatDel_Click(); });
    line(cat, QStringLiteral("mnuCatLine2"));
    item(cat, QStringLiteral("mnuCatNewFeed"), -1, QStringLiteral("Add New Feed"), QKeySequence(Qt::CTRL | Qt::Key_N),
         [this] { mnuFeedsAdd_Click(); });
    line(cat, QStringLiteral("mnuCatLine3"));
    // "Refresh" has no command of its own.
    item(cat, QStringLiteral("mnuCatRefresh"), -1, QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5), nullptr);

    QMenu* feeds = menu(nullptr, QStringLiteral("mnuFeeds"), QStringLiteral("Feeds"), false);
    QAction* check = item(feeds, QStringLiteral("mnuFeedsCheck"), -1, QStringLiteral("Check for New Feed Items..."), {},
                          [this] { mnuFeedsCheck_Click(); });
    feeds->setDefaultAction(check);
    item(feeds, QStringLiteral("mnuFeedsOpen"), -1, QStringLiteral("Open Feed in Work area"), {},
         [this] { mnuFeedsOpen_Click(); });
    line(feeds, QStringLiteral("mnuFeedsLine2"));
    item(feeds, QStringLiteral("mnuFeedsAdd"), -1, QStringLiteral("Add New Feed"), {}, [this] { mnuFeedsAdd_Click(); });
    line(feeds, QStringLiteral("mnuFeedsLine1"));
    item(feeds, QStringLiteral("mnuFeedsEdit"), -1, QStringLiteral("Edit Feed Details"), {}, [this] { mnuFeedsEdit_Click(); });
    item(feeds, QStringLiteral("mnuFeedsDel"), -1, QStringLiteral("Delete selected Feed"), {}, [this] { mnuFeedsDel_Click(); });

    QMenu* tools = menu(nullptr, QStringLiteral("mnuTools"), QStringLiteral("&Tools"));
    item(tools, QStringLiteral("mnuToolsEmailSettings"), -1, QStringLiteral("Email Settings"),
         QKeySequence(Qt::CTRL | Qt::Key_F3), [this] { mnuToolsEmailSettings_Click(); });
    item(tools, QStringLiteral("mnuToolsSchedule"), -1, QStringLiteral("Scheduler"), QKeySequence(Qt::CTRL | Qt::Key_F4),
         [this] { mnuToolsSchedule_Click(); });
    item(tools, QStringLiteral("mnuToolsAppSettings"), -1, QStringLiteral("Application Settings"), {},
         [this] { mnuToolsAppSettings_Click(); });
    line(tools, QStringLiteral("mnuToolsLine1"));
    item(tools, QStringLiteral("mnuToolsSendByEmail"), -1, QStringLiteral("Send by Email"), QKeySequence(Qt::Key_F3),
         [this] { mnuFeedItemEmail_Click(); });
    line(tools, QStringLiteral("mnuToolsLine2"), false);
    item(tools, QStringLiteral("mnuToolsExecuteSchedule"), -1, QStringLiteral("Execute Schedule Now"),
         QKeySequence(Qt::Key_F9), [this] { mnuToolsExecuteSchedule_Click(); });
    line(tools, QStringLiteral("mnuToolsLine3"));
    QAction* optionBar = item(tools, QStringLiteral("mnuToolsOptionBar"), -1, QStringLiteral("Option Bar"),
                              QKeySequence(Qt::Key_F4), nullptr);
    optionBar->setCheckable(true);
    optionBar->setChecked(true);
    // A checkable item has already flipped its mark when it reports the click.
    connect(optionBar, &QAction::triggered, this, [this](bool checked) { OptionBarToggled(checked); });

    QMenu* languages = menu(nullptr, QStringLiteral("mnuLanguages"), QStringLiteral("&Languages"));
    item(languages, QStringLiteral("mnuLanguageItem"), 0, QStringLiteral("Change Languages"), {},
         [this] { mnuLanguageItem_Click(0); });

    QMenu* help = menu(nullptr, QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    item(help, QStringLiteral("mnuHelpFile"), -1, QStringLiteral("View Help"), QKeySequence(Qt::Key_F1),
         [this] { mnuHelpFile_Click(); });

    QMenu* about = menu(nullptr, QStringLiteral("mnuAbout"), QStringLiteral("&About"));
    item(about, QStringLiteral("mnuAboutItem"), 0, QStringLiteral("About this software"), {},
         [this] { mnuAboutItem_Click(0); });
    item(about, QStringLiteral("mnuHelpWebsite"), -1, QStringLiteral("Visit our Website"),
         QKeySequence(Qt::SHIFT | Qt::Key_F1), [this] { mnuHelpWebsite_Click(); });

    QMenu* feedItem = menu(nullptr, QStringLiteral("mnuFeedItem"), QStringLiteral("FeedItemPopup"), false);
    QAction* show = item(feedItem, QStringLiteral("mnuFeedItemShow"), -1, QStringLiteral("Show "), {},
                         [this] { mnuFeedItemShow_Click(); });
    feedItem->setDefaultAction(show);
    item(feedItem, QStringLiteral("mnuFeedItemOnline"), -1, QStringLiteral("View Online"), {},
         [this] { mnuFeedItemOnline_Click(); });
    line(feedItem, QStringLiteral("mnuFeedItemLine1"));
    item(feedItem, QStringLiteral("mnuFeedItemDel"), -1, QStringLiteral("Delete"), {}, [this] { mnuFeedItemDel_Click(); });
    line(feedItem, QStringLiteral("mnuFeedItemLine2"));
    item(feedItem, QStringLiteral("mnuFeedItemExport"), 0, QStringLiteral("Export to HTML"), {},
         [this] { mnuFeedItemExport_Click(0); });
    item(feedItem, QStringLiteral("mnuFeedItemExport"), 1, QStringLiteral("Export to TXT"), {},
         [this] { mnuFeedItemExport_Click(1); });
    line(feedItem, QStringLiteral("mnuFeedItemLine3"));
    item(feedItem, QStringLiteral("mnuFeedItemEmail"), -1, QStringLiteral("Send as Email"), {},
         [this] { mnuFeedItemEmail_Click(); });

    QMenu* sysTray = menu(nullptr, QStringLiteral("mnuSysTray"), QStringLiteral("SysTryMenu"), false);
    QAction* trayShow = item(sysTray, QStringLiteral("mnuSysTrayShow"), -1, QStringLiteral("Show"), {},
                             [this] { HandleSystrayMenu(QStringLiteral("show")); });
    sysTray->setDefaultAction(trayShow);
    line(sysTray, QStringLiteral("mnuSysTrayLine1"));
    item(sysTray, QStringLiteral("mnuSysTrayAddFeed"), -1, QStringLiteral("Add New Feed"), {},
         [this] { HandleSystrayMenu(QStringLiteral("add_feed")); });
    line(sysTray, QStringLiteral("mnuSysTrayLine2"));
    item(sysTray, QStringLiteral("mnuSysTrayEmailSettings"), -1, QStringLiteral("Email Settings"), {},
         [this] { HandleSystrayMenu(QStringLiteral("email_settings")); });
    item(sysTray, QStringLiteral("mnuSysTraySchedule"), -1, QStringLiteral("Scheduler Settings"), {},
         [this] { HandleSystrayMenu(QStringLiteral("scheduler_settings")); });
    item(sysTray, QStringLiteral("mnuSysTrayAppSettings"), -1, QStringLiteral("Application Settings"), {},
         [this] { HandleSystrayMenu(QStringLiteral("app_settings")); });
    line(sysTray, QStringLiteral("mnuSysTrayLine3"));
    item(sysTray, QStringLiteral("mnuSysTrayHelpFile"), -1, QStringLiteral("Help File"), {},
         [this] { HandleSystrayMenu(QStringLiteral("help_file")); });
    item(sysTray, QStringLiteral("mnuSysTrayContactUs"), -1, QStringLiteral("Contact Us"), {},
         [this] { HandleSystrayMenu(QStringLiteral("help_email")); });
    item(sysTray, QStringLiteral("mnuSysTrayWebsite"), -1, QStringLiteral("Visit Product Website"), {},
         [this] { HandleSystrayMenu(QStringLiteral("help_website")); });
    line(sysTray, QStringLiteral("mnuSysTrayLine4"));
    item(sysTray, QStringLiteral("mnuSysTrayExit"), -1, QStringLiteral("Close"), {},
         [this] { HandleSystrayMenu(QStringLiteral("close")); });
}

void frmMain::BuildToolbar(QMainWindow* window) {
    auto* strip = new QToolBar(QStringLiteral("Toolbar"), window);
    strip->setObjectName(QStringLiteral("Picture1Strip"));
    strip->setMovable(false);
    strip->setFloatable(false);
    strip->toggleViewAction()->setVisible(false);
    window->addToolBar(Qt::TopToolBarArea, strip);

    picture1_ = new QWidget(strip);
    picture1_->setObjectName(QStringLiteral("Picture1"));
    picture1_->setFixedHeight(Twips::ToPixelsY(kStripHeight));
    picture1_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picture1_->installEventFilter(this);
    strip->addWidget(picture1_);
    AddControl(QStringLiteral("Picture1"), QStringLiteral("PictureBox"), picture1_);

    struct Button {
        const char* name;
        const char* caption;
        const char* picture;
        double left;
        std::function<void()> handler;
    };
    const Button buttons[] = {
        {"cmdAddFeed", "Add Feed", "add_feed", 60, [this] { mnuFeedsAdd_Click(); }},
        {"cmdAddCat", "Add Category", "add_category", 1500, [this] { mnuCatNew_Click(); }},
        {"cmdToggle", "Toggle Panel", "toggle_panel", 2940, [this] { cmdToggle_Click(); }},
        {"cmdEmail", "Email Article", "email", 4380, [this] { mnuFeedItemEmail_Click(); }},
        {"cmdSettings", "Settings", "settings", 5820, [this] { mnuToolsAppSettings_Click(); }},
        {"cmdSchedule", "Schedule", "schedule", 7260, [this] { mnuToolsSchedule_Click(); }},
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(picture1_);
        button->setObjectName(QLatin1String(b.name));
        button->setText(QLatin1String(b.caption));
        button->setIcon(ShellImages::Toolbar(QLatin1String(b.picture)));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(Twips::ToPixelsX(b.left), Twips::ToPixelsY(kButtonTop), Twips::ToPixelsX(1400),
                            Twips::ToPixelsY(kButtonHeight));
        const std::function<void()> handler = b.handler;
        connect(button, &QToolButton::clicked, this, [handler] { handler(); });
        AddControl(QLatin1String(b.name), QStringLiteral("CommandButton"), button);
    }

    cmdWebsite_ = new QToolButton(picture1_);
    cmdWebsite_->setObjectName(QStringLiteral("cmdWebsite"));
    cmdWebsite_->setText(QStringLiteral("Visit [Website]"));
    cmdWebsite_->setIcon(ShellImages::Toolbar(QStringLiteral("website")));
    cmdWebsite_->setIconSize(QSize(32, 32));
    cmdWebsite_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cmdWebsite_->setAutoRaise(true);
    cmdWebsite_->setFocusPolicy(Qt::NoFocus);
    cmdWebsite_->setGeometry(Twips::ToPixelsX(kWebsiteLeft), Twips::ToPixelsY(kButtonTop), Twips::ToPixelsX(1400),
                             Twips::ToPixelsY(kButtonHeight));
    connect(cmdWebsite_, &QToolButton::clicked, this, [this] { cmdWebsite_Click(); });
    AddControl(QStringLiteral("cmdWebsite"), QStringLiteral("CommandButton"), cmdWebsite_);

    // The banner (shown only by a build that switches it on).
    wbPicture_ = new QLabel(picture1_);
    wbPicture_->hide();
    wbBanner_ = new QTextBrowser(picture1_);
    wbBanner_->setOpenLinks(false);
    wbBanner_->setFrameShape(QFrame::NoFrame);
    wbBanner_->hide();
    AddControl(QStringLiteral("wbPicture"), QStringLiteral("PictureBox"), wbPicture_);
    AddControl(QStringLiteral("wbBanner"), QStringLiteral("WebBrowser"), wbBanner_);
}

void frmMain::BuildStatusBar(QMainWindow* window) {
    QStatusBar* status = window->statusBar();
    status->setObjectName(QStringLiteral("ucStatus"));
    status->setSizeGripEnabled(true);
    const QString texts[4] = {QStringLiteral("Pellamy"), QString(), QString(), QStringLiteral("Status: Ready!")};
    for (size_t i = 0; i < panels_.size(); ++i) {
        auto* panel = new QLabel(texts[i], status);
        panel->setObjectName(QStringLiteral("ucStatusPanel%1").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setContentsMargins(4, 0, 4, 0);
        panels_[i] = panel;
        // The status text takes the room that is left.
        status->addWidget(panel, i == 3 ? 1 : 0);
    }
    panels_[0]->setMinimumWidth(Twips::ToPixelsX(1400));
    panels_[1]->setMinimumWidth(Twips::ToPixelsX(3000));
    panels_[2]->setMinimumWidth(Twips::ToPixelsX(1200));
    panels_[2]->setAlignment(Qt::AlignCenter);
    AddControl(QStringLiteral("ucStatus"), QStringLiteral("StatusBar"), status);

    timePanelTimer_ = new QTimer(window);
    timePanelTimer_->setInterval(1000);
    connect(timePanelTimer_, &QTimer::timeout, this, [this] { UpdateTimePanel(); });
    UpdateTimePanel();
    timePanelTimer_->start();
}

void frmMain::UpdateTimePanel() {
    if (panels_[2]) panels_[2]->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
}

void frmMain::CreateScheduleClock() {
    clockError_.clear();
    try {
        tmrSchedule_ = platform::ComponentHost::CreateControl(kTimerProgId);
    } catch (const platform::VbError& e) {
        clockError_ = QString::fromUtf8(e.what());
        return;
    }
    // A new control is disabled with an interval of 0.
    connect(tmrSchedule_.get(), &platform::HostedControl::EventRaised, this,
            [this](const QString& name, const QVariantList& arguments) { tmrSchedule_Event(name, arguments); });
}

// ---------------------------------------------------------------------------------------
// Load

void frmMain::OnLoad() {
    // The copy for the language file keeps its design texts and touches nothing else.
    if (designCopy_) return;
    QMainWindow* window = MainWindow();

    // 1-3: the program folder.
    window->setWindowTitle(QStringLiteral("Pellamy"));
    PrepareProgramFolder();

    // 4-6: option pane, tab strip, date.
    DockOptionPane();
    SetPanelText(2, QLocale().toString(QDate::currentDate(), QStringLiteral("dddd, dd MMMM yyyy")));

    // 7: the scheduler clock; the first check follows one interval later.
    if (!clockError_.isEmpty()) {
        platform::MsgBox(QStringLiteral("The scheduler's clock (") + kTimerProgId +
                             QStringLiteral(") could not be started, so scheduled checks will not run. \"Execute "
                                            "Schedule Now\" still checks the scheduled feeds.\r\n\r\n") +
                             clockError_,
                         platform::vbExclamation, QStringLiteral("Scheduler Unavailable!"));
    }
    mSettings::SetEnableScheduleHook([this](bool bReadSettings) {
        if (IsLoaded()) EnableSchedule(bReadSettings);
    });
    EnableSchedule(true);

    // 8-13: icons, language.
    modIcon::SetIcon(window, QStringLiteral("AAA"), true);
    const QString storedLanguage = mRegistry::GetUserSetting(mRegistry::kLanguage, QString());
    modLanguages::CreateLang();
    modLanguages::SetCurrentLanguage(mRegistry::GetUserSetting(mRegistry::kLanguage, QStringLiteral("English")));
    modLanguages::LoadDefaultMessages();
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());

    // 14: "-s" starts behind the tray icon, with the balloon already in the user's language.
    if (CommandLine() == QLatin1String("-s")) AddToSystemTray();

    // 15: the first run. English is stored first, so closing the dialog still ends it.
    if (storedLanguage.isEmpty()) {
        mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("English"));
        // The splash would stand over the dialog, both centred on the screen.
        frmSplash::Default().Hide();
        frmLanguage::Default().ShowModal(nullptr);
        // The dialog's own events may have closed the main window meanwhile.
        if (!IsLoaded()) return;
    }

    // 16-20: branding.
    window->setWindowTitle(modQuindle::ProgramName + QStringLiteral(" by ") + modQuindle::CompanyName);
    cmdWebsite_->setText(QStringLiteral("Visit ") + modQuindle::Website);
    if (modQuindle::UseCustomIcon && frmSplash::Default().Window() != nullptr) {
        window->setWindowIcon(frmSplash::Default().Window()->windowIcon());
    }
    if (modQuindle::ShowBanner) ShowBanner();
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    MDIForm_Resize();

    // 21: the help opens on the first start only.
    if (mRegistry::GetUserSetting(mRegistry::kShowHelp, QStringLiteral("1")) == QLatin1String("1")) {
        Form8::OpenHelp();
        mRegistry::SaveUserSetting(mRegistry::kShowHelp, QStringLiteral("0"));
    }
}

void frmMain::PrepareProgramFolder() {
    const QString folder = mUtil::AddBackslash(platform::ProgramFolder());
    // Anything named "Data" counts as present, a file too.
    const QString data = folder + QStringLiteral("Data");
    if (!mUtil::FolderExists(data) && !QDir().mkpath(data)) {
        // Told once, now: the feeds cannot keep their items without it.
        platform::MsgBox(QStringLiteral("The folder \"") + QDir::toNativeSeparators(folder + QStringLiteral("Data")) +
                             QStringLiteral("\" could not be created. Feeds cannot keep their items until it "
                                            "exists.\r\n\r\nMake sure this account may write to the program folder, "
                                            "then start the program again."),
                         platform::vbExclamation, QStringLiteral("Data Folder Missing!"));
    }
    const QString database = folder + QStringLiteral("feeds.fdb");
    const QString seed = folder + QStringLiteral("default.fdb");
    if (!mUtil::FileExists(database) && mUtil::FileExists(seed)) {
        // QFile::copy writes a temporary file and renames it: never half a database.
        if (!QFile::copy(seed, database)) {
            qWarning().noquote() << "The feeds database could not be seeded from" << seed;
        }
    }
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

void frmMain::LayoutToolbar() {
    QMainWindow* window = MainWindow();
    if (window == nullptr || !cmdWebsite_) return;
    // Each button keeps its designed place and width unless its caption (a translation,
    // say) needs more; then it and the buttons right of it move along.
    static const char* const order[] = {"cmdAddFeed", "cmdAddCat", "cmdToggle", "cmdEmail", "cmdSettings", "cmdSchedule"};
    static const double lefts[] = {60, 1500, 2940, 4380, 5820, 7260};
    const int gap = Twips::ToPixelsX(40);
    int right = 0;
    for (size_t i = 0; i < std::size(order); ++i) {
        const platform::Control* c = FindControl(QLatin1String(order[i]));
        auto* button = c ? qobject_cast<QToolButton*>(c->object) : nullptr;
        if (button == nullptr) continue;
        const int left = std::max(Twips::ToPixelsX(lefts[i]), right > 0 ? right + gap : 0);
        const int width = std::max(Twips::ToPixelsX(1400), button->sizeHint().width());
        button->setGeometry(left, button->y(), width, button->height());
        right = left + width;
    }
    // The web-site button's right edge stays 200 twips inside the window's right edge;
    // the absolute value keeps its width positive in a narrow window.
    const int left = std::max(Twips::ToPixelsX(kWebsiteLeft), right + gap);
    const double outer = Twips::FromPixelsX(window->frameGeometry().width());
    const double width = std::fabs(outer - Twips::FromPixelsX(left) - kWebsiteRightGap);
    cmdWebsite_->setGeometry(left, cmdWebsite_->y(), Twips::ToPixelsX(width), cmdWebsite_->height());
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture1_ && event->type() == QEvent::LayoutRequest) {
        // A caption changed (a language was applied): the buttons make room for it.
        LayoutToolbar();
    } else if (watched == Window() && Window() != nullptr) {
        if (event->type() == QEvent::Resize) {
            MDIForm_Resize();
        } else if (event->type() == QEvent::WindowStateChange && Window()->isMinimized()) {
            // Hidden once the state change is over, not in the middle of it.
            const int generation = generation_;
            QTimer::singleShot(0, this, [this, generation] {
                if (generation == generation_ && IsLoaded() && Window()->isMinimized()) MDIForm_Resize();
            });
        }
    } else if (watched == ucFormDock_ && event->type() == QEvent::Close) {
        ucFormDock_PanelClosed();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Closing

bool frmMain::OnQueryUnload(platform::UnloadMode mode) { return MDIForm_QueryUnload(mode); }

bool frmMain::MDIForm_QueryUnload(platform::UnloadMode mode) {
    Q_UNUSED(mode);
    // Every way of closing ends the program.
    return true;
}

void frmMain::OnUnload() {
    ++generation_;
    if (designCopy_) return;
    // A running check stops before its next feed and then leaves the window alone.
    mScheduler::ScheduleActive = false;
    if (tmrSchedule_) {
        SetClockEnabled(false);
        // Possibly inside the clock's own event: released once that has returned.
        tmrSchedule_.release()->deleteLater();
    }
    if (oSysTray_) {
        oSysTray_->SetVisible(false);
        oSysTray_.release()->deleteLater();
    }
    hiddenInTray_ = false;
    mSettings::SetEnableScheduleHook(nullptr);
    frmSplash::Default().Unload();
    // The option pane closes with the window that holds it.
    frmOptionBar::Default().Unload();
    QTimer::singleShot(0, QCoreApplication::instance(), [] { RunProgramEnd(); });
}

void frmMain::CloseFromTray() {
    if (!Unload(platform::UnloadMode::FormCode)) return;
    mUtil::UnloadAllForms();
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
        oSysTray_->SetToolTip(QStringLiteral("Pellamy"));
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

// ---------------------------------------------------------------------------------------
// Scheduler clock

void frmMain::SetClockEnabled(bool enabled) {
    if (!tmrSchedule_) return;
    try {
        tmrSchedule_->SetProperty(QStringLiteral("Enabled"), QVariant(enabled));
    } catch (const platform::VbError& e) {
        qWarning().noquote() << "The scheduler clock refused Enabled:" << e.what();
    }
}

void frmMain::SetClockInterval(qint32 milliseconds) {
    if (!tmrSchedule_) return;
    try {
        tmrSchedule_->SetProperty(QStringLiteral("Interval"), QVariant(milliseconds));
    } catch (const platform::VbError& e) {
        qWarning().noquote() << "The scheduler clock refused Interval:" << e.what();
    }
}

void frmMain::EnableSchedule(bool bReadSettings) {
    if (designCopy_) return;
    SetClockEnabled(false);
    if (bReadSettings) mSettings::LoadSchedulerSettings(false, false);
    if (mSettings::SchedulerEnabled != 1) return;
    if (CommandLine() == QLatin1String("-debug")) {
        SetClockInterval(kDebugInterval);
    } else if (mSettings::ScheduleInterval >= 0 && mSettings::ScheduleInterval < static_cast<int>(kScheduleIntervals.size())) {
        SetClockInterval(kScheduleIntervals[static_cast<size_t>(mSettings::ScheduleInterval)]);
    }
    // Any other index keeps the interval the clock has (0 at first: it never ticks).
    SetClockEnabled(true);
}

void frmMain::tmrSchedule_Event(const QString& name, const QVariantList& arguments) {
    if (name == QLatin1String("Timer")) {
        tmrSchedule_Timer();
    } else if (name == QLatin1String("StartTimer")) {
        tmrSchedule_StartTimer(arguments.value(0).toInt());
    } else if (name == QLatin1String("StopTimer")) {
        tmrSchedule_StopTimer();
    }
}

void frmMain::tmrSchedule_Timer() {
    // One check at a time: a tick that arrives while one runs is dropped.
    if (!IsLoaded() || designCopy_ || checking_ || mScheduler::IsRunning()) return;
    checking_ = true;
    const int generation = generation_;
    SetClockEnabled(false);
    QAction* execute = MenuItem(QStringLiteral("mnuToolsExecuteSchedule"));
    if (execute) execute->setEnabled(false);
    SetPanelText(4, kStatusExecuting);
    emit scheduleStarted();

    mScheduler::ExecuteSchedule();

    checking_ = false;
    emit scheduleFinished();
    // Unloaded while the check ran: neither the window nor the clock is touched again.
    if (generation != generation_ || !IsLoaded()) return;
    SetPanelText(4, kStatusReady);
    if (execute) execute->setEnabled(true);
    if (mSettings::SchedulerEnabled == 1) SetClockEnabled(true);
}

void frmMain::tmrSchedule_StartTimer(qint32 interval) {
    mScheduler::WriteScheduleLog(mScheduler::ClockStartedEntry(interval), false, false);
}

void frmMain::tmrSchedule_StopTimer() { mScheduler::WriteScheduleLog(mScheduler::ClockStoppedEntry(), false, false); }

// ---------------------------------------------------------------------------------------
// Commands

void frmMain::mnuFileItem_Click(int index) {
    if (index == 0) Unload(platform::UnloadMode::FormCode);
}

void frmMain::mnuToolsExecuteSchedule_Click() { tmrSchedule_Timer(); }

void frmMain::mnuToolsOptionBar_Click() {
    // The item's own click flips its mark first; a call from code does the same.
    if (QAction* bar = MenuItem(QStringLiteral("mnuToolsOptionBar"))) bar->trigger();
}

void frmMain::cmdToggle_Click() { mnuToolsOptionBar_Click(); }

void frmMain::OptionBarToggled(bool checked) {
    if (!ucFormDock_) return;
    if (checked) {
        ucFormDock_->show();
        ucFormDock_->raise();
    } else {
        ucFormDock_->hide();
    }
}

void frmMain::ucFormDock_PanelClosed() {
    if (QAction* bar = MenuItem(QStringLiteral("mnuToolsOptionBar"))) bar->setChecked(false);
}

void frmMain::mnuLanguageItem_Click(int index) {
    Q_UNUSED(index);
    frmLanguage::Default().Show();
}

void frmMain::mnuHelpFile_Click() { Form8::OpenHelp(); }

void frmMain::mnuAboutItem_Click(int index) {
    Q_UNUSED(index);
    frmAbout::Default().Show();
}

void frmMain::mnuHelpWebsite_Click() { cmdWebsite_Click(); }

void frmMain::cmdWebsite_Click() {
    modQuindle::WebsiteMode = QStringLiteral("Website");
    frmWebsite::Default().Load();
}

// The commands below open windows of the category, feed, settings and item parts of the
// program; each one is filled in together with its window.
void frmMain::mnuCatNew_Click() {}
void frmMain::mnuCatEdit_Click() {}
void frmMain::mnuCatDel_Click() {}
void frmMain::mnuFeedsAdd_Click() {}
void frmMain::mnuFeedsCheck_Click() {}
void frmMain::mnuFeedsOpen_Click() {}
void frmMain::mnuFeedsEdit_Click() {}
void frmMain::mnuFeedsDel_Click() {}
void frmMain::mnuToolsEmailSettings_Click() {}
void frmMain::mnuToolsSchedule_Click() {}
void frmMain::mnuToolsAppSettings_Click() {}
void frmMain::mnuFeedItemEmail_Click() {}
void frmMain::mnuFeedItemShow_Click() {}
void frmMain::mnuFeedItemOnline_Click() {}
void frmMain::mnuFeedItemDel_Click() {}
void frmMain::mnuFeedItemExport_Click(int index) { Q_UNUSED(index); }
