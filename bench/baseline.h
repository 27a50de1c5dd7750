// SPDX-License-Identifier: MIT
// The benchmark's baselines: straightforward versions of each operation,
// written the way a plain implementation would be: one byte at a time,
// j mod L for the key position, std::reverse per block, the byte-wise table
// CRC and the packer's and unpacker's chunk loops step by step.  The
// benchmark measures the module against these in the same run (as the
// "reference" implementation of its results), after checking at start-up
// that each gives the bytes of the tests' oracle (tests/support/reference.h).
#ifndef ZORVEK32_BENCH_BASELINE_H
#define ZORVEK32_BENCH_BASELINE_H

#include "core.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zb::baseline {

inline void xor_block(std::uint8_t *buf, std::size_t n, const char *key) {
    const std::size_t l = std::strlen(key);
    if (l == 0) return;
    for (std::size_t j = 0; j < n; ++j) buf[j] ^= static_cast<std::uint8_t>(key[j % l]);
}

inline int substitution_block(std::uint8_t *buf, std::size_t n, const char *key) {
    const std::size_t l = std::strlen(key);
    if (l == 0) return 0;
    std::uint32_t s = 0;
    for (std::size_t j = 0; j < l; ++j) s += static_cast<std::uint8_t>(key[j]);
    const std::size_t period = static_cast<std::size_t>(zorvek::core::StreamLengthTable[s % 50]);
    auto *stream = static_cast<std::uint8_t *>(std::malloc(period));
    if (stream == nullptr) return 1;
    std::uint8_t a = static_cast<std::uint8_t>(s % 256);
    for (std::size_t j = 0; j < period; ++j) {
        const auto k = static_cast<std::uint8_t>(key[j % l]);
        a = static_cast<std::uint8_t>(a + k);
        stream[j] = static_cast<std::uint8_t>(k ^ a);
    }
    for (std::size_t j = 0; j < n; ++j) buf[j] ^= stream[j % period];
    std::free(stream);
    return 0;
}

// With its scratch block of n bytes, as the operation takes one.
inline int reverse_blocks(std::uint8_t *buf, std::size_t n, unsigned b) {
    void *scratch = std::malloc(n);
    if (scratch == nullptr) return 1;
    benchmark::DoNotOptimize(scratch);
    for (std::size_t at = 0; at < n; at += b) std::reverse(buf + at, buf + std::min(at + b, n));
    std::free(scratch);
    return 0;
}

inline std::uint32_t crc(const std::uint8_t *data, std::size_t n) {
    std::uint32_t reg = 0;
    for (std::size_t i = 0; i < n; ++i) reg = (reg >> 8) ^ zorvek::core::CRCTable[(reg ^ data[i]) & 0xFFu];
    return reg;
}

inline void encode_group(const std::uint8_t *s, std::uint8_t *t) {
    const unsigned b0 = s[0], b1 = s[1], b2 = s[2];
    const unsigned g[4] = {b0 >> 2, ((b0 & 3u) << 4) | (b1 >> 4), ((b1 & 15u) << 2) | (b2 >> 6), b2 & 63u};
    for (int i = 0; i < 4; ++i) t[i] = static_cast<std::uint8_t>(g[i] == 0 ? 0x60 : g[i] + 0x20);
}

inline void decode_group(const std::uint8_t *s, std::uint8_t *t) {
    unsigned g[4];
    for (int i = 0; i < 4; ++i) g[i] = (s[i] - 0x20u) & 0x3Fu;
    t[0] = static_cast<std::uint8_t>((g[0] << 2) | (g[1] >> 4));
    t[1] = static_cast<std::uint8_t>(((g[1] & 15u) << 4) | (g[2] >> 2));
    t[2] = static_cast<std::uint8_t>(((g[2] & 3u) << 6) | g[3]);
}

// The packer: a run chunk where the next two bytes are equal, else a
// literal chunk, each measured byte by byte.
inline std::size_t pack_run(const std::uint8_t *in, std::uint8_t *out, std::size_t remaining,
                            std::size_t &o, std::size_t i, std::size_t control) {
    std::size_t count = 1, p = i, left = remaining;
    while (left > 1 && in[p] == in[p + 1] && count < 127) {
        ++p;
        ++count;
        --left;
    }
    out[o++] = in[i];
    out[control] = static_cast<std::uint8_t>(0x80u | count);
    return count;
}

inline std::size_t pack_literal(const std::uint8_t *in, std::uint8_t *out, std::size_t remaining,
                                std::size_t &o, std::size_t i, std::size_t control) {
    std::size_t count = 0, p = i, left = remaining;
    while (left > 0) {
        if (left > 1 && in[p] == in[p + 1]) break;
        if (count == 127) break;
        out[o++] = in[p++];
        ++count;
        --left;
    }
    out[control] = static_cast<std::uint8_t>(count);
    return count;
}

inline std::size_t pack(const std::uint8_t *in, std::size_t length, std::uint8_t *out) {
    std::size_t i = 0, o = 0, remaining = length;
    while (remaining > 0) {
        const std::size_t control = o++;
        const std::size_t k = remaining > 1 && in[i] == in[i + 1]
                                  ? pack_run(in, out, remaining, o, i, control)
                                  : pack_literal(in, out, remaining, o, i, control);
        i += k;
        remaining -= k;
    }
    return o;
}

// The unpacker: memory fill for a run, memory copy for a literal.
inline std::size_t unpack(std::uint8_t *out, const std::uint8_t *in, std::size_t packed) {
    std::size_t s = 0, t = 0;
    while (s < packed) {
        const std::uint8_t c = in[s];
        if (c & 0x80u) {
            const std::size_t n = c & 0x7Fu;
            std::memset(out + t, in[s + 1], n);
            s += 2;
            t += n;
        } else {
            std::memcpy(out + t, in + s + 1, c);
            s += 1u + c;
            t += c;
        }
    }
    return t;
}

}  // namespace zb::baseline

#endif
