#include "shell/mFeedWindows.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "shell/frmMain.h"
#include "shell/frmViewFeed.h"

namespace mFeedWindows {
namespace {

// The first loaded feed window that shows this URL (letter case ignored), or nullptr.
frmViewFeed* FindFeedWindow(const QString& sFeedURL) {
    for (frmViewFeed* feed : frmViewFeed::OpenWindows()) {
        if (feed->FeedURL().compare(sFeedURL, Qt::CaseInsensitive) == 0) return feed;
    }
    return nullptr;
}

void RefreshTabs() {
    frmMain& main = frmMain::Default();
    if (main.IsLoaded()) main.oTabs_Refresh();
}

}  // namespace

bool IsFeedOpen(const QString& sFeedURL, bool bActivate) {
    frmViewFeed* feed = FindFeedWindow(sFeedURL);
    if (feed == nullptr) return false;
    if (bActivate) {
        if (QMdiSubWindow* sub = feed->SubWindow()) {
            if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
            sub->setFocus();
        }
        RefreshTabs();
    }
    return true;
}

void OpenFeed(const QString& sCaption, const QString& sFeedID, const QString& sFeedURL, int iFeedType,
              bool bCheckForNewItems) {
    if (IsFeedOpen(sFeedURL, true)) {
        // The window found is now the active one: point it at this feed and check it again.
        frmViewFeed* feed = FindFeedWindow(sFeedURL);
        if (feed == nullptr) return;
        feed->SetFeedID(sFeedID);
        feed->SetFeedURL(sFeedURL);
        feed->SetFeedCaption(sCaption);
        feed->SetFeedType(iFeedType);
        feed->SetCheckForNewItems(bCheckForNewItems);
        feed->LoadFeedData(false);
        return;
    }
    auto* feed = new frmViewFeed;
    feed->SetFeedID(sFeedID);
    feed->SetFeedURL(sFeedURL);
    feed->SetFeedCaption(sCaption);
    feed->SetFeedType(iFeedType);
    feed->SetCheckForNewItems(bCheckForNewItems);
    feed->Load();
    if (QMdiSubWindow* sub = feed->SubWindow()) {
        sub->show();
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    }
    RefreshTabs();
}

bool RelayItemCommand(const QString& sCommand) {
    frmMain& main = frmMain::Default();
    QMdiArea* area = main.IsLoaded() ? main.MdiArea() : nullptr;
    if (area == nullptr) return false;
    // The current window stays current while another program has the focus.
    frmViewFeed* feed = frmViewFeed::FromWindow(area->currentSubWindow());
    if (feed == nullptr) return false;
    feed->HandlePopupMenu(sCommand);
    return true;
}

}  // namespace mFeedWindows
