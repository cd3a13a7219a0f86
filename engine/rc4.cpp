#include "rc4.h"

#include <cassert>
#include <utility>

namespace ordovane::engine {

Rc4::Rc4(Bytes key) {
    assert(!key.empty() && key.size() <= 256);
    for (std::size_t k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
    std::uint8_t j = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        j = static_cast<std::uint8_t>(j + s_[k] + key[k % key.size()]);
        std::swap(s_[k], s_[j]);
    }
}

void Rc4::apply(MutableBytes data) {
    for (auto& byte : data) {
        i_ = static_cast<std::uint8_t>(i_ + 1);
        j_ = static_cast<std::uint8_t>(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        byte ^= s_[static_cast<std::uint8_t>(s_[i_] + s_[j_])];
    }
}

void rc4_apply(Bytes key, MutableBytes data) {
    Rc4 rc4(key);
    rc4.apply(data);
}

}  // namespace ordovane::engine
