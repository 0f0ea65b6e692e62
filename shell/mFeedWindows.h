#pragma once
// Opening and finding feed windows: a feed is read in its own frmViewFeed, a child window
// of the main window's tab area, and windows are matched by their FeedURL without regard
// to letter case, so opening a feed that is already shown re-uses its window.
#include <QString>

namespace mFeedWindows {

// True when a feed window shows this URL (letter case ignored). With bActivate the
// window becomes the main window's active child and the tab strip is refreshed.
bool IsFeedOpen(const QString& sFeedURL, bool bActivate);

// Re-targets the open window of this URL and reloads it without re-reading its stored
// items, or creates, shows and loads a new feed window.
void OpenFeed(const QString& sCaption, const QString& sFeedID, const QString& sFeedURL, int iFeedType,
              bool bCheckForNewItems);

// Hands an item command ("show", "online", "del", "html", "txt", "email") to the main
// window's active feed window (its HandlePopupMenu); false when no feed window is active.
bool RelayItemCommand(const QString& sCommand);

}  // namespace mFeedWindows
