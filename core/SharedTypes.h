#pragma once
// Records that travel between the dialogs, the Feeds Database, the category tree, the
// feed windows and the scheduler.
#include <QString>

// Feed types; a feed's tree image is its type + 3.
enum FeedTypes : int { kFeedRss = 0, kFeedAtom = 1, kFeedPodcast = 2 };

// One subscribed feed.
struct FeedRecord {
    QString Category;  // name of the owning category
    QString FeedURL;
    int FeedType = kFeedRss;
    QString FeedID;       // GUID text; names the Feed Data file and the tree node
    QString FeedCaption;  // display name
};

// One parsed item. The date is kept as the four texts the parser cut from the document.
struct FeedItemRecord {
    QString Title;
    QString Link;
    QString Day;
    QString Month;  // a month name
    QString Year;
    QString Time;  // as written, zone dropped
    QString Description;
    QString Media;  // enclosure address
    QString Id;     // digest of Link; empty when the item has no link
};

// A feed that gained items in a scheduled check.
struct UpdatedFeedRecord {
    QString FeedCaption;
    int NewCount = 0;
};
