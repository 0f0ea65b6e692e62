#include "shell/mItemEmail.h"

namespace mItemEmail {

void EmailItem(const QString& sChannelName, const FeedItemRecord& item) {
    Q_UNUSED(sChannelName);
    Q_UNUSED(item);
}

}  // namespace mItemEmail
