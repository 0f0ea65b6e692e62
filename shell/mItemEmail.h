#pragma once
// Sending one item of a feed window by e-mail: the settings check (offering the e-mail
// settings dialog), the template check, then the send dialog for the item.
#include <QString>

#include "core/SharedTypes.h"

namespace mItemEmail {

// sChannelName is the feed's caption; the link offered is the item's media address when
// it has one, else its link.
void EmailItem(const QString& sChannelName, const FeedItemRecord& item);

}  // namespace mItemEmail
