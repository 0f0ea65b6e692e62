#include "feeds/NotificationPopup.h"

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

std::shared_ptr<INotificationPopup> NewNotificationPopup() {
    if (!Factory()) return nullptr;
    return Factory()();
}

