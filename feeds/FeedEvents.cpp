#include "feeds/FeedEvents.h"

FeedEvents& FeedEvents::Instance() {
    // Never destroyed: windows may hear of it while the program ends.
    static FeedEvents* const instance = new FeedEvents;
    return *instance;
}

void FeedEvents::AnnounceItemsStored(const QString& feedId) { emit itemsStored(feedId); }
