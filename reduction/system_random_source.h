#pragma once
// Random numbers from the system's generator, for the digits of temporary names: they cannot be
// foreseen from the time of day.

#include "platform/random_source.h"

namespace ordovane::reduction {

class SystemRandomSource final : public platform::RandomSource {
public:
    double nextUniform() override;
};

}  // namespace ordovane::reduction
