// SPDX-License-Identifier: MIT
// The buffer lengths the kernel tests run through.
#ifndef ZORVEK32_TESTS_LENGTHS_H
#define ZORVEK32_TESTS_LENGTHS_H

#include <cstddef>
#include <vector>

namespace zt {

// Lengths around every vector, chunk and strip size the kernels use.
inline std::vector<std::size_t> kernel_lengths() {
    std::vector<std::size_t> v;
    for (std::size_t n = 0; n <= 300; ++n) v.push_back(n);
    for (std::size_t n : {511u, 512u, 1023u, 1024u, 1025u, 1151u, 1152u, 1153u, 2047u, 4095u,
                          4096u, 4097u, 8191u, 70001u})
        v.push_back(n);
    return v;
}

}  // namespace zt

#endif
