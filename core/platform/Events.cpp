/*
 * Processes pending Qt events or sounds a beep, doing nothing when the application object needed
 * is absent.
 */
#include "core/platform/Events.h"

#include <QApplication>

namespace platform {

void DoEvents() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) QApplication::beep();
}

}  // namespace platform
