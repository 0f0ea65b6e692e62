// The main window's menus, toolbar and status bar, each built from one table.
#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/modQuindle.h"
#include "shell/ShellImages.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"

namespace {

// Design sizes, in twips.
constexpr double kStripHeight = 915;
// 60 twips above plus the 795 of the button come to 855, which leaves the same 60 below it in the
// 915 strip.
constexpr double kButtonTop = 60;
constexpr double kButtonHeight = 795;
// The lefts in kToolbarButtons step by 1440, so this width leaves 40 twips between neighbours, the
// same gap LayoutToolbar keeps. A change here needs new lefts in the table and a new kWebsiteLeft.
constexpr double kButtonWidth = 1400;
constexpr double kWebsiteLeft = 8700;  // right of "Schedule" (7260 + 1400), not over it
constexpr double kWebsiteRightGap = 200;

// The kind picks the branch in BuildMenus. BarMenu and PopupMenu start a new menu; the other kinds
// are added to the menu started last.
enum class MenuKind {
    BarMenu,    // a drop-down of the menu bar
    PopupMenu,  // a menu that only pops up (context menus, the tray menu)
    Item,
    CheckItem,  // an item with a check mark; its handler receives the new mark
    Line,       // a separator
    // A separator that is built and registered like any other but made invisible, so a lookup by
    // its name still works.
    HiddenLine,
};

// One entry of the menu tree. Entries follow each other in control order (the order
// the language file lists them), each item after the menu it belongs to.
struct MenuEntry {
    MenuKind kind;
    // Object name and AddControl key. The entries of an indexed group share it: mnuFeedItemExport
    // stands in the table twice, with the indexes 0 and 1.
    const char* name;
    int index;            // the position in an indexed group, -1 outside one
    const char* caption;  // the design text
    // Held as a plain int so that 0 can stand for no shortcut; BuildMenus turns it back with
    // fromCombined.
    int shortcut;         // a combined key, 0 for none
    // A plain function pointer, so only lambdas without captures fit; the form comes in as the
    // argument. Null for menus, separators and the check item.
    void (*handler)(frmMain&);
    bool isDefault = false;  // the menu's default item (shown bold)
    // Called with the new mark when the item is triggered. It hangs on triggered rather than on
    // QAction's own toggled signal, so a setChecked call from code does not run it.
    void (*toggled)(frmMain&, bool) = nullptr;
};

constexpr int Key(QKeyCombination k) { return k.toCombined(); }

// BuildToolbar creates a button from each entry and LayoutToolbar finds it again by name. The
// entries must stay in left-to-right order, because LayoutToolbar places each button after the
// right edge of the one before.
struct ToolbarButton {
    const char* name;
    const char* caption;
    const char* picture;
    // The leftmost place the button can have: LayoutToolbar may push it to the right, but not to
    // the left of this.
    double left;  // twips
    void (*handler)(frmMain&);
};

}  // namespace

// Walks the table once and hangs each item on the menu most recently started, so moving a row can
// move it to another menu. The connections have this form as their context object and end when it
// is destroyed.
void frmMain::BuildMenus(QMainWindow* window) {
    using K = MenuKind;
    // clang-format off
    static const MenuEntry entries[] = {
        {K::BarMenu, "mnuFile", -1, "&File", 0, nullptr},
        {K::Item, "mnuFileItem", 0, "Exit", 0, [](frmMain& f) { f.mnuFileItem_Click(0); }},

        {K::BarMenu, "mnuCat", -1, "Feed &Manager", 0, nullptr},
        {K::Item, "mnuCatNew", -1, "Add New Category", Key(Qt::CTRL | Qt::Key_C), [](frmMain& f) { f.mnuCatNew_Click(); }},
        {K::Line, "mnuCatLine1", -1, "", 0, nullptr},
        {K::Item, "mnuCatEdit", -1, "Edit Category Details", 0, [](frmMain& f) { f.mnuCatEdit_Click(); }},
        {K::Item, "mnuCatDel", -1, "Delete selected Category", 0, [](frmMain& f) { f.mnuCatDel_Click(); }},
        {K::Line, "mnuCatLine2", -1, "", 0, nullptr},
        {K::Item, "mnuCatNewFeed", -1, "Add New Feed", Key(Qt::CTRL | Qt::Key_N), [](frmMain& f) { f.mnuFeedsAdd_Click(); }},
        {K::Line, "mnuCatLine3", -1, "", 0, nullptr},
        {K::Item, "mnuCatRefresh", -1, "Refresh", Key(QKeyCombination(Qt::Key_F5)), [](frmMain& f) { f.mnuCatRefresh_Click(); }},

        {K::PopupMenu, "mnuFeeds", -1, "Feeds", 0, nullptr},
        {K::Item, "mnuFeedsCheck", -1, "Check for New Feed Items...", 0, [](frmMain& f) { f.mnuFeedsCheck_Click(); }, true},
        {K::Item, "mnuFeedsOpen", -1, "Open Feed in Work area", 0, [](frmMain& f) { f.mnuFeedsOpen_Click(); }},
        {K::Line, "mnuFeedsLine2", -1, "", 0, nullptr},
        {K::Item, "mnuFeedsAdd", -1, "Add New Feed", 0, [](frmMain& f) { f.mnuFeedsAdd_Click(); }},
        {K::Line, "mnuFeedsLine1", -1, "", 0, nullptr},
        {K::Item, "mnuFeedsEdit", -1, "Edit Feed Details", 0, [](frmMain& f) { f.mnuFeedsEdit_Click(); }},
        {K::Item, "mnuFeedsDel", -1, "Delete selected Feed", 0, [](frmMain& f) { f.mnuFeedsDel_Click(); }},

        {K::BarMenu, "mnuTools", -1, "&Tools", 0, nullptr},
        {K::Item, "mnuToolsEmailSettings", -1, "Email Settings", Key(Qt::CTRL | Qt::Key_F3), [](frmMain& f) { f.mnuToolsEmailSettings_Click(); }},
        {K::Item, "mnuToolsSchedule", -1, "Scheduler", Key(Qt::CTRL | Qt::Key_F4), [](frmMain& f) { f.mnuToolsSchedule_Click(); }},
        {K::Item, "mnuToolsAppSettings", -1, "Application Settings", 0, [](frmMain& f) { f.mnuToolsAppSettings_Click(); }},
        {K::Line, "mnuToolsLine1", -1, "", 0, nullptr},
        {K::Item, "mnuToolsSendByEmail", -1, "Send by Email", Key(QKeyCombination(Qt::Key_F3)), [](frmMain& f) { f.mnuFeedItemEmail_Click(); }},
        {K::HiddenLine, "mnuToolsLine2", -1, "", 0, nullptr},
        {K::Item, "mnuToolsExecuteSchedule", -1, "Execute Schedule Now", Key(QKeyCombination(Qt::Key_F9)), [](frmMain& f) { f.mnuToolsExecuteSchedule_Click(); }},
        {K::Line, "mnuToolsLine3", -1, "", 0, nullptr},
        // A checkable item has already flipped its mark when it reports the click.
        {K::CheckItem, "mnuToolsOptionBar", -1, "Option Bar", Key(QKeyCombination(Qt::Key_F4)), nullptr, false,
         [](frmMain& f, bool checked) { f.OptionBarToggled(checked); }},

        {K::BarMenu, "mnuLanguages", -1, "&Languages", 0, nullptr},
        {K::Item, "mnuLanguageItem", 0, "Change Languages", 0, [](frmMain& f) { f.mnuLanguageItem_Click(0); }},

        {K::BarMenu, "mnuHelp", -1, "&Help", 0, nullptr},
        {K::Item, "mnuHelpFile", -1, "View Help", Key(QKeyCombination(Qt::Key_F1)), [](frmMain& f) { f.mnuHelpFile_Click(); }},

        {K::BarMenu, "mnuAbout", -1, "&About", 0, nullptr},
        {K::Item, "mnuAboutItem", 0, "About this software", 0, [](frmMain& f) { f.mnuAboutItem_Click(0); }},
        {K::Item, "mnuHelpWebsite", -1, "Visit our Website", Key(Qt::SHIFT | Qt::Key_F1), [](frmMain& f) { f.mnuHelpWebsite_Click(); }},

        {K::PopupMenu, "mnuFeedItem", -1, "FeedItemPopup", 0, nullptr},
        {K::Item, "mnuFeedItemShow", -1, "Show ", 0, [](frmMain& f) { f.mnuFeedItemShow_Click(); }, true},
        {K::Item, "mnuFeedItemOnline", -1, "View Online", 0, [](frmMain& f) { f.mnuFeedItemOnline_Click(); }},
        {K::Line, "mnuFeedItemLine1", -1, "", 0, nullptr},
        {K::Item, "mnuFeedItemDel", -1, "Delete", 0, [](frmMain& f) { f.mnuFeedItemDel_Click(); }},
        {K::Line, "mnuFeedItemLine2", -1, "", 0, nullptr},
        {K::Item, "mnuFeedItemExport", 0, "Export to HTML", 0, [](frmMain& f) { f.mnuFeedItemExport_Click(0); }},
        {K::Item, "mnuFeedItemExport", 1, "Export to TXT", 0, [](frmMain& f) { f.mnuFeedItemExport_Click(1); }},
        {K::Line, "mnuFeedItemLine3", -1, "", 0, nullptr},
        {K::Item, "mnuFeedItemEmail", -1, "Send as Email", 0, [](frmMain& f) { f.mnuFeedItemEmail_Click(); }},

        {K::PopupMenu, "mnuSysTray", -1, "SysTryMenu", 0, nullptr},
        {K::Item, "mnuSysTrayShow", -1, "Show", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("show")); }, true},
        {K::Line, "mnuSysTrayLine1", -1, "", 0, nullptr},
        {K::Item, "mnuSysTrayAddFeed", -1, "Add New Feed", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("add_feed")); }},
        {K::Line, "mnuSysTrayLine2", -1, "", 0, nullptr},
        {K::Item, "mnuSysTrayEmailSettings", -1, "Email Settings", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("email_settings")); }},
        {K::Item, "mnuSysTraySchedule", -1, "Scheduler Settings", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("scheduler_settings")); }},
        {K::Item, "mnuSysTrayAppSettings", -1, "Application Settings", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("app_settings")); }},
        {K::Line, "mnuSysTrayLine3", -1, "", 0, nullptr},
        {K::Item, "mnuSysTrayHelpFile", -1, "Help File", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("help_file")); }},
        {K::Item, "mnuSysTrayContactUs", -1, "Contact Us", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("help_email")); }},
        {K::Item, "mnuSysTrayWebsite", -1, "Visit Product Website", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("help_website")); }},
        {K::Line, "mnuSysTrayLine4", -1, "", 0, nullptr},
        {K::Item, "mnuSysTrayExit", -1, "Close", 0, [](frmMain& f) { f.HandleSystrayMenu(QStringLiteral("close")); }},
    };
    // clang-format on

    QMenuBar* bar = window->menuBar();
    // Null until the first menu entry is reached. The table therefore has to begin with a BarMenu
    // or PopupMenu, as an item or separator uses this pointer unchecked.
    QMenu* current = nullptr;
    for (const MenuEntry& e : entries) {
        const QString name = QLatin1String(e.name);
        switch (e.kind) {
        case MenuKind::BarMenu:
        case MenuKind::PopupMenu:
            // The window is the parent and so the owner; adding a menu to the menu bar does not
            // hand over ownership.
            current = new QMenu(QLatin1String(e.caption), window);
            current->setObjectName(name);
            // A PopupMenu is not attached to the bar. It is reached through the name registered
            // just below.
            if (e.kind == MenuKind::BarMenu) bar->addMenu(current);
            AddControl(name, QStringLiteral("Menu"), current);
            break;
        case MenuKind::Item:
        case MenuKind::CheckItem: {
            auto* a = new QAction(QLatin1String(e.caption), window);
            // Object names are kept distinct by appending the index, so Export to TXT becomes
            // mnuFeedItemExport1. AddControl gets the bare name and the index separately.
            a->setObjectName(e.index >= 0 ? name + QString::number(e.index) : name);
            if (e.shortcut != 0) a->setShortcut(QKeySequence(QKeyCombination::fromCombined(e.shortcut)));
            current->addAction(a);
            if (e.kind == MenuKind::CheckItem) {
                a->setCheckable(true);
                // The mark starts on. Setting it emits toggled but not triggered, so no handler
                // would run from this.
                a->setChecked(true);
            }
            // The pointer is copied into the lambda, which therefore does not depend on the loop
            // variable. The signal's checked flag is dropped here; only the connection below
            // passes it on.
            if (e.handler) connect(a, &QAction::triggered, this, [this, h = e.handler](bool) { h(*this); });
            if (e.toggled) connect(a, &QAction::triggered, this, [this, h = e.toggled](bool on) { h(*this, on); });
            if (e.isDefault) current->setDefaultAction(a);
            AddControl(name, QStringLiteral("Menu"), a, e.index);
            break;
        }
        case MenuKind::Line:
        case MenuKind::HiddenLine: {
            // Separators are listed so that every menu can be found by name; they carry no text.
            QAction* a = current->addSeparator();
            a->setObjectName(name);
            // With mnuToolsLine2 hidden, Send by Email and Execute Schedule Now show with no line
            // between them.
            a->setVisible(e.kind == MenuKind::Line);
            AddControl(name, QStringLiteral("MenuSeparator"), a);
            break;
        }
        }
    }

    // Ctrl+W closes the current feed window as its tab's close button does. It has no
    // menu item; it belongs to the main window, so it works wherever the focus is in it.
    auto* closeTab = new QAction(window);
    closeTab->setObjectName(QStringLiteral("keyCloseTab"));
    closeTab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // A shortcut works only through a widget its action belongs to. Without this call the action
    // would have a key but nothing to trigger it.
    window->addAction(closeTab);
    connect(closeTab, &QAction::triggered, this, [this] { CloseCurrentTab(); });
}

namespace {
// The toolbar's buttons, left to right, at their designed places.
const ToolbarButton kToolbarButtons[] = {
    {"cmdAddFeed", "Add Feed", "add_feed", 60, [](frmMain& f) { f.mnuFeedsAdd_Click(); }},
    {"cmdAddCat", "Add Category", "add_category", 1500, [](frmMain& f) { f.mnuCatNew_Click(); }},
    {"cmdToggle", "Toggle Panel", "toggle_panel", 2940, [](frmMain& f) { f.cmdToggle_Click(); }},
    {"cmdEmail", "Email Article", "email", 4380, [](frmMain& f) { f.mnuFeedItemEmail_Click(); }},
    {"cmdSettings", "Settings", "settings", 5820, [](frmMain& f) { f.mnuToolsAppSettings_Click(); }},
    {"cmdSchedule", "Schedule", "schedule", 7260, [](frmMain& f) { f.mnuToolsSchedule_Click(); }},
};
}  // namespace

// Sets the buttons at their design places only; LayoutToolbar later fits them to captions and
// window width. It relies on the names registered here and on cmdWebsite_, so this has to run
// first.
void frmMain::BuildToolbar(QMainWindow* window) {
    auto* strip = new QToolBar(QStringLiteral("Toolbar"), window);
    strip->setObjectName(QStringLiteral("Picture1Strip"));
    strip->setMovable(false);
    strip->setFloatable(false);
    // The main window's context menu lists this action for each toolbar. Hiding it keeps the user
    // from switching the strip off there.
    strip->toggleViewAction()->setVisible(false);
    window->addToolBar(Qt::TopToolBarArea, strip);

    // The buttons are children of this plain widget, not of the toolbar, so the toolbar's own
    // layout leaves their explicit geometry alone.
    picture1_ = new QWidget(strip);
    picture1_->setObjectName(QStringLiteral("Picture1"));
    picture1_->setFixedHeight(Twips::ToPixelsY(kStripHeight));
    picture1_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picture1_->installEventFilter(this);
    strip->addWidget(picture1_);
    AddControl(QStringLiteral("Picture1"), QStringLiteral("PictureBox"), picture1_);

    for (const ToolbarButton& b : kToolbarButtons) {
        auto* button = new QToolButton(picture1_);
        button->setObjectName(QLatin1String(b.name));
        button->setText(QLatin1String(b.caption));
        button->setIcon(ShellImages::Toolbar(QLatin1String(b.picture)));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // A click leaves the keyboard focus in the widget that had it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(Twips::ToPixelsX(b.left), Twips::ToPixelsY(kButtonTop), Twips::ToPixelsX(kButtonWidth),
                            Twips::ToPixelsY(kButtonHeight));
        connect(button, &QToolButton::clicked, this, [this, h = b.handler] { h(*this); });
        AddControl(QLatin1String(b.name), QStringLiteral("CommandButton"), button);
    }

    // Not part of kToolbarButtons, because its width follows the window and not its caption. The
    // member lets LayoutToolbar reach it directly.
    cmdWebsite_ = new QToolButton(picture1_);
    cmdWebsite_->setObjectName(QStringLiteral("cmdWebsite"));
    cmdWebsite_->setText(QStringLiteral("Visit [Website]"));
    cmdWebsite_->setIcon(ShellImages::Toolbar(QStringLiteral("website")));
    cmdWebsite_->setIconSize(QSize(32, 32));
    cmdWebsite_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cmdWebsite_->setAutoRaise(true);
    cmdWebsite_->setFocusPolicy(Qt::NoFocus);
    cmdWebsite_->setGeometry(Twips::ToPixelsX(kWebsiteLeft), Twips::ToPixelsY(kButtonTop),
                             Twips::ToPixelsX(kButtonWidth), Twips::ToPixelsY(kButtonHeight));
    connect(cmdWebsite_, &QToolButton::clicked, this, [this] { cmdWebsite_Click(); });
    AddControl(QStringLiteral("cmdWebsite"), QStringLiteral("CommandButton"), cmdWebsite_);

    // The banner (shown only by a build that switches it on).
    wbPicture_ = new QLabel(picture1_);
    // An explicit hide is needed: a child that was not hidden would appear together with its
    // parent.
    wbPicture_->hide();
    wbBanner_ = new QTextBrowser(picture1_);
    // A clicked link is still signalled, but the browser does not load it by itself.
    wbBanner_->setOpenLinks(false);
    wbBanner_->setFrameShape(QFrame::NoFrame);
    wbBanner_->hide();
    AddControl(QStringLiteral("wbPicture"), QStringLiteral("PictureBox"), wbPicture_);
    AddControl(QStringLiteral("wbBanner"), QStringLiteral("WebBrowser"), wbBanner_);
}

// Does nothing before the window and the toolbar exist. It starts from the design values each
// time, so a shorter caption lets the buttons move back.
void frmMain::LayoutToolbar() {
    QMainWindow* window = MainWindow();
    if (window == nullptr || !cmdWebsite_) return;
    // Each button keeps its designed place and width unless its caption (a translation,
    // say) needs more; then it and the buttons right of it move along.
    const int gap = Twips::ToPixelsX(40);
    // Right edge of the last button placed, in pixels; 0 means none yet, so the first button gets
    // no gap in front of it.
    int right = 0;
    for (const ToolbarButton& b : kToolbarButtons) {
        const platform::Control* c = FindControl(QLatin1String(b.name));
        auto* button = c ? qobject_cast<QToolButton*>(c->object) : nullptr;
        // A button that is not found is skipped and right stays as it was, so the next one follows
        // the last button placed.
        if (button == nullptr) continue;
        // At design size Add Feed ends at 60 + 1400 = 1460, and the gap of 40 gives 1500, exactly
        // where Add Category starts. If its caption needed 1700 twips it would end at 1760, and
        // Add Category would move to 1800.
        const int left = std::max(Twips::ToPixelsX(b.left), right > 0 ? right + gap : 0);
        const int width = std::max(Twips::ToPixelsX(kButtonWidth), button->sizeHint().width());
        button->setGeometry(left, button->y(), width, button->height());
        right = left + width;
    }
    // The web-site button's right edge stays 200 twips inside the window's right edge;
    // the absolute value keeps its width positive in a narrow window.
    const int left = std::max(Twips::ToPixelsX(kWebsiteLeft), right + gap);
    const double outer = Twips::FromPixelsX(window->frameGeometry().width());
    // Worked in twips, as the gap is. A frame 15000 wide with left at 8700 gives 15000 - 8700 -
    // 200 = 6100; one 8000 wide gives -900, used as 900.
    const double width = std::fabs(outer - Twips::FromPixelsX(left) - kWebsiteRightGap);
    cmdWebsite_->setGeometry(left, cmdWebsite_->y(), Twips::ToPixelsX(width), cmdWebsite_->height());
}

void frmMain::BuildStatusBar(QMainWindow* window) {
    QStatusBar* status = window->statusBar();
    status->setObjectName(QStringLiteral("ucStatus"));
    status->setSizeGripEnabled(true);
    // One text for each panel, so panels_ must not hold more than four. The third is empty only
    // until UpdateTimePanel fills it below.
    const QString texts[4] = {modQuindle::GenericTitle(), QString(), QString(), QStringLiteral("Status: Ready!")};
    for (size_t i = 0; i < panels_.size(); ++i) {
        auto* panel = new QLabel(texts[i], status);
        // Names count from 1 while the array counts from 0: the time panel, panels_[2], is
        // ucStatusPanel3.
        panel->setObjectName(QStringLiteral("ucStatusPanel%1").arg(i + 1));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setContentsMargins(4, 0, 4, 0);
        panels_[i] = panel;
        // The status text takes the room that is left.
        status->addWidget(panel, i == 3 ? 1 : 0);
    }
    // The first three panels do not stretch, so an empty one would shrink to almost nothing
    // without a minimum. A longer text can still widen them.
    panels_[0]->setMinimumWidth(Twips::ToPixelsX(1400));
    panels_[1]->setMinimumWidth(Twips::ToPixelsX(3000));
    panels_[2]->setMinimumWidth(Twips::ToPixelsX(1200));
    panels_[2]->setAlignment(Qt::AlignCenter);
    AddControl(QStringLiteral("ucStatus"), QStringLiteral("StatusBar"), status);

    timePanelTimer_ = new QTimer(window);
    // The short time format usually shows no seconds, but a tick each second keeps the panel at
    // most about a second behind the clock.
    timePanelTimer_->setInterval(1000);
    connect(timePanelTimer_, &QTimer::timeout, this, [this] { UpdateTimePanel(); });
    // Fills the panel at once; the first timeout comes only after a full interval.
    UpdateTimePanel();
    timePanelTimer_->start();
}

// The default locale is read on each call, so a change to it shows at the next tick.
void frmMain::UpdateTimePanel() {
    if (panels_[2]) panels_[2]->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
}
