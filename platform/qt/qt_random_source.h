#pragma once
#include "platform/random_source.h"

#include <QRandomGenerator>

namespace ordovane::platform {

// Seeded from the time of day when created.
class QtRandomSource : public RandomSource {
public:
    QtRandomSource();
    double nextUniform() override;

private:
    QRandomGenerator generator_;
};

}  // namespace ordovane::platform
