#pragma once
// Pseudo-random numbers.

namespace ordovane::platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform in [0, 1).
    virtual double nextUniform() = 0;
};

}  // namespace ordovane::platform
