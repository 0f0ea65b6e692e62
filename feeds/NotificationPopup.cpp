/*
 * Holds one popup factory for the whole process and makes popups through it, and builds and cuts
 * the line shown for an updated feed. SplitNotificationLine undoes NotificationLine, so both must
 * go on using the same two constants.
 */
#include "feeds/NotificationPopup.h"

namespace {

const QString kCountStart = QStringLiteral(" -- ");
const QString kCountEnd = QStringLiteral(" New Items");

NotificationPopupFactory& Factory() {
    // Created on first use, so a factory can be installed even while other static objects are
    // still being initialised.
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

QString NotificationLine(const QString& caption, int newCount) {
    return caption + kCountStart + QString::number(newCount) + kCountEnd;
}

NotificationLineParts SplitNotificationLine(const QString& line) {
    if (line.endsWith(kCountEnd)) {
        // The count's own separator is the last one: a caption may hold " -- " too.
        const qsizetype start = line.lastIndexOf(kCountStart, line.size() - kCountEnd.size() - 1);
        // For "News -- 2 New Items" start is 4, digits 8 and end 9, which gives "News" and " -- 2
        // New Items".
        const qsizetype digits = start + kCountStart.size();
        const qsizetype end = line.size() - kCountEnd.size();
        bool number = start >= 0 && end > digits;
        for (qsizetype i = digits; number && i < end; ++i) number = line.at(i) >= u'0' && line.at(i) <= u'9';
        if (number) return {line.left(start), line.mid(start)};
    }
    return {line, QString()};
}
