#include "feeds/NotificationPopup.h"

namespace feeds {
namespace {
NotificationPopupFactory& Factory() {
    static NotificationPopupFactory factory;
    return factory;
}
}  // namespace

NotificationPopupFactory SetNotificationPopupFactory(NotificationPopupFactory factory) {
    NotificationPopupFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

std::shared_ptr<NotificationPopup> NewNotificationPopup() {
    if (!Factory()) return nullptr;
    return Factory()();
}

}  // namespace feeds
