#include "shell/mFeedWindows.h"

namespace mFeedWindows {

bool IsFeedOpen(const QString& sFeedURL, bool bActivate) {
    Q_UNUSED(sFeedURL);
    Q_UNUSED(bActivate);
    return false;
}

void OpenFeed(const QString& sCaption, const QString& sFeedID, const QString& sFeedURL, int iFeedType,
              bool bCheckForNewItems) {
    Q_UNUSED(sCaption);
    Q_UNUSED(sFeedID);
    Q_UNUSED(sFeedURL);
    Q_UNUSED(iFeedType);
    Q_UNUSED(bCheckForNewItems);
}

bool RelayItemCommand(const QString& sCommand) {
    Q_UNUSED(sCommand);
    return false;
}

}  // namespace mFeedWindows
