#pragma once
// libFuzzer mutations shaped for database files, used by every target that includes this header. The
// engine reads a file only when its length is a whole number of pages, so most mutations change bytes
// inside one page and keep the length, and a cross-over swaps in a whole page of another input. Every
// other mutation is libFuzzer's own over the whole input: it reaches the checks of odd lengths and finds
// the short inputs that run the early refusals fast.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace page_mutator {

// Jet3 files (version byte 0 at offset 0x14) have pages of 2 KiB, the later versions 4 KiB.
inline std::size_t page_size(const std::uint8_t* data, std::size_t size) {
    return size > 0x14 && data[0x14] == 0 ? 2048 : 4096;
}

inline bool whole_pages(std::size_t size, std::size_t page) { return size >= 2 * page && size % page == 0; }

}  // namespace page_mutator

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    std::minstd_rand rng(seed);
    const std::size_t page = page_mutator::page_size(data, size);
    if (!page_mutator::whole_pages(size, page) || rng() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    std::uint8_t* at = data + (rng() % (size / page)) * page;
    static std::uint8_t scratch[4096];
    std::memcpy(scratch, at, page);
    const std::size_t kept = LLVMFuzzerMutate(scratch, page, page);
    std::memcpy(at, scratch, kept);  // a mutation that shortened the page leaves its old tail
    return size;
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1, const std::uint8_t* data2,
                                                 std::size_t size2, std::uint8_t* out, std::size_t max_out_size,
                                                 unsigned int seed) {
    std::minstd_rand rng(seed);
    const std::size_t page = page_mutator::page_size(data1, size1);
    if (size1 > max_out_size || !page_mutator::whole_pages(size1, page) || !page_mutator::whole_pages(size2, page))
        return 0;  // nothing to cross: libFuzzer mutates instead
    std::memcpy(out, data1, size1);
    const std::size_t to = (rng() % (size1 / page)) * page;
    const std::size_t from = (rng() % (size2 / page)) * page;
    std::memcpy(out + to, data2 + from, page);
    return size1;
}
