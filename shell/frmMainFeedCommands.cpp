// The main window's commands on feed windows: checking and opening the selected feed,
// the item menu relayed to the active feed window, and the tab strip of the feed windows.
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>

#include "core/modLanguages.h"
#include "core/platform/MsgBox.h"
#include "shell/frmMain.h"
#include "shell/frmOptionBar.h"
#include "shell/frmViewFeed.h"
#include "shell/mFeedWindows.h"

using modLanguages::Lang;

namespace {

// Opens the feed selected in the tree, or brings its open window forward and loads it.
void OpenSelectedFeed(bool bCheckForNewItems) {
    FeedRecord feed;
    if (!frmOptionBar::Default().SelectedFeed(feed)) return;
    mFeedWindows::OpenFeed(feed.FeedCaption, feed.FeedID, feed.FeedURL, feed.FeedType, bCheckForNewItems);
}

const char* const kRouted = "tolvaneCloseRouted";

// How much of a feed's name a tab shows, in average characters.
constexpr int kTabNameChars = 24;

}  // namespace

void frmMain::mnuFeedsCheck_Click() { OpenSelectedFeed(true); }

void frmMain::mnuFeedsOpen_Click() { OpenSelectedFeed(false); }

void frmMain::mnuFeedItemShow_Click() { mFeedWindows::RelayItemCommand(QStringLiteral("show")); }

void frmMain::mnuFeedItemOnline_Click() { mFeedWindows::RelayItemCommand(QStringLiteral("online")); }

void frmMain::mnuFeedItemDel_Click() {
    const int answer =
        platform::MsgBox(Lang().getMessages(QStringLiteral("MSG_DELETE5")), platform::vbYesNo | platform::vbQuestion,
                         Lang().getMessages(QStringLiteral("MSG_DELETE3")));
    if (answer == platform::vbYes) mFeedWindows::RelayItemCommand(QStringLiteral("del"));
}

void frmMain::mnuFeedItemExport_Click(int index) {
    if (index == 0) {
        mFeedWindows::RelayItemCommand(QStringLiteral("html"));
    } else if (index == 1) {
        mFeedWindows::RelayItemCommand(QStringLiteral("txt"));
    }
}

// ---------------------------------------------------------------------------------------
// The tab strip

void frmMain::AttachTabStrip() {
    QTabBar* tabs = oTabs();
    if (tabs == nullptr || !mdiArea_ || tabs->property(kRouted).toBool()) return;
    // The work area would close a tab's window by itself; a busy feed window must stay.
    QObject::disconnect(tabs, &QTabBar::tabCloseRequested, mdiArea_, nullptr);
    connect(tabs, &QTabBar::tabCloseRequested, this, [this](int index) { oTabs_CloseWindow(index); });
    // A tab never shrinks below its text (oTabs_Refresh cuts long names itself, keeping
    // the state at the end): many tabs scroll instead.
    tabs->setElideMode(Qt::ElideNone);
    tabs->setUsesScrollButtons(true);
    tabs->setProperty(kRouted, true);
}

void frmMain::AddTabWindow(QMdiSubWindow* window) {
    if (!mdiArea_ || window == nullptr) return;
    AttachTabStrip();
    mdiArea_->addSubWindow(window);
    // The window's own menu carries Ctrl+F4 and Ctrl+W for its close: with the focus
    // inside the window they would shadow the main window's "Scheduler" and its Ctrl+W
    // (Qt then runs neither). Its tab's button, or the main window's Ctrl+W, closes it.
    if (QMenu* menu = window->systemMenu()) {
        for (QAction* action : menu->actions()) action->setShortcuts({});
    }
}

void frmMain::oTabs_CloseWindow(int index) {
    if (!mdiArea_) return;
    // The tabs stand in the order of the work area's windows.
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    if (index < 0 || index >= windows.size()) return;
    QMdiSubWindow* window = windows.at(index);
    frmViewFeed* feed = frmViewFeed::FromWindow(window);
    if (feed == nullptr) {
        window->close();
        return;
    }
    if (feed->StillExecuting()) {
        platform::MsgBox(Lang().getMessages(QStringLiteral("MSG_BUSY")), platform::vbExclamation | platform::vbOKOnly,
                         QString());
        return;
    }
    feed->Unload();
    oTabs_Refresh();
}

void frmMain::CloseCurrentTab() {
    if (!mdiArea_) return;
    const int index =
        static_cast<int>(mdiArea_->subWindowList(QMdiArea::CreationOrder).indexOf(mdiArea_->currentSubWindow()));
    if (index >= 0) oTabs_CloseWindow(index);
}

void frmMain::oTabs_Refresh() {
    QTabBar* tabs = oTabs();
    if (tabs == nullptr || !mdiArea_) return;
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    const QFontMetrics metrics(tabs->font());
    for (int i = 0; i < tabs->count() && i < windows.size(); ++i) {
        const QString caption = windows.at(i)->windowTitle();
        // A feed window's caption is the feed's name and its state (" [new]",
        // " (checking ...)"): a long name is cut, the state never.
        QString name = caption;
        QString state;
        if (const frmViewFeed* feed = frmViewFeed::FromWindow(windows.at(i))) {
            const QString& feedName = feed->FeedCaption();
            if (!feedName.isEmpty() && caption.startsWith(feedName)) {
                name = feedName;
                state = caption.mid(feedName.size());
            }
        }
        QString text = metrics.elidedText(name, Qt::ElideRight, metrics.averageCharWidth() * kTabNameChars) + state;
        // A tab takes "&" for a shortcut mark; a feed's name means it as a character.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (tabs->tabText(i) != text) tabs->setTabText(i, text);
        tabs->setTabToolTip(i, caption);
    }
}
