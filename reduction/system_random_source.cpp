#include "reduction/system_random_source.h"

#include <QRandomGenerator>

namespace ordovane::reduction {

double SystemRandomSource::nextUniform() { return QRandomGenerator::system()->generateDouble(); }

}  // namespace ordovane::reduction
