// SPDX-License-Identifier: MIT
// Deterministic test data: a seeded generator and inputs shaped like the
// data the module meets (random bytes, text, long runs).
#ifndef ZORVEK32_TESTS_RANDOM_H
#define ZORVEK32_TESTS_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zt {

inline std::vector<std::uint8_t> random_bytes(std::mt19937 &rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto &b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Runs of random lengths (1 to max_run) of a few byte values, so that every
// chunk boundary of the packer is met: runs of 1, 2, 127, 128, ...
inline std::vector<std::uint8_t> runs(std::mt19937 &rng, std::size_t n,
                                      unsigned max_run = 300, unsigned values = 4) {
    std::vector<std::uint8_t> v;
    v.reserve(n);
    while (v.size() < n) {
        const auto len = std::min<std::size_t>(1 + rng() % max_run, n - v.size());
        v.insert(v.end(), len, static_cast<std::uint8_t>(rng() % values));
    }
    return v;
}

}  // namespace zt

#endif
