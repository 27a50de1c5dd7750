// SPDX-License-Identifier: MIT
// The XOR scramblers' inner loop with 256-bit vectors (AVX2).
#include "core.h"
#include "x86/cpu.h"

#if ZV_X86
#include <immintrin.h>
#endif

namespace zorvek::core {

#if ZV_X86

__attribute__((target("avx2"))) void
xor_bytes_avx2(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + i + 32 * k)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32 * k)));
        for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 32 * k), v[k]);
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + i)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i))));
    xor_bytes_portable(dst + i, src + i, n - i);  // the last 31 bytes at most
}

#else

void xor_bytes_avx2(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept {
    xor_bytes_portable(dst, src, n);
}

#endif

}  // namespace zorvek::core
