#include "platform/qt/qt_event_pump.h"

#include <QCoreApplication>

namespace ordovane::platform {

void QtEventPump::processPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace ordovane::platform
