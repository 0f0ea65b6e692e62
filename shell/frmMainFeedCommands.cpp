// The main window's commands on feed windows: checking and opening the selected feed,
// the item menu relayed to the active feed window, and the tab strip of the feed windows.
#include <QMdiArea>
#include <QMdiSubWindow>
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

}  // namespace

void frmMain::mnuFeedsCheck_Click() { OpenSelectedFeed(true); }

void frmMain::mnuFeedsOpen_Click() { OpenSelectedFeed(false); }

void frmMain::mnuFeedItemShow_Click() { mFeedWindows::RelayItemCommand(QStringLiteral("show")); }

void frmMain::mnuFeedItemOnline_Click() { mFeedWindows::RelayItemCommand(QStringLiteral("online")); }

void frmMain::mnuFeedItemDel_Click() {
    const int answer = platform::MsgBox(Lang().getMessages(QStringLiteral("MSG_DELETE5")),
                                        platform::vbYesNo | platform::vbQuestion,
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
    // Long feed names are cut in the tab and shown whole in its tooltip.
    tabs->setElideMode(Qt::ElideRight);
    tabs->setUsesScrollButtons(true);
    tabs->setProperty(kRouted, true);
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

void frmMain::oTabs_Refresh() {
    QTabBar* tabs = oTabs();
    if (tabs == nullptr || !mdiArea_) return;
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (int i = 0; i < tabs->count() && i < windows.size(); ++i) {
        const QString caption = windows.at(i)->windowTitle();
        // A tab takes "&" for a shortcut mark; a feed's name means it as a character.
        QString text = caption;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (tabs->tabText(i) != text) tabs->setTabText(i, text);
        tabs->setTabToolTip(i, caption);
    }
}
