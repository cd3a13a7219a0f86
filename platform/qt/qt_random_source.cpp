#include "platform/qt/qt_random_source.h"

#include <QTime>

namespace ordovane::platform {

QtRandomSource::QtRandomSource()
    : generator_(static_cast<quint32>(QTime::currentTime().msecsSinceStartOfDay())) {}

double QtRandomSource::nextUniform() { return generator_.generateDouble(); }

}  // namespace ordovane::platform
