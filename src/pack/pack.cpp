// Run-length packing.  A chunk starts with a control byte c: c & 0x80 set is
// a run of (c & 0x7F) copies of the next byte, otherwise a literal of the c
// bytes that follow.  Pack writes runs of 2..127 and literals of 1..127.
#include "core.h"
#include "zorvek32.h"

#include <cstring>

namespace zorvek::core {
namespace {

// Two neighbours are equal only when both lie inside the input.
inline bool pair_at(const std::uint8_t *in, std::size_t left, std::size_t p) {
    return left > 1 && in[p] == in[p + 1];
}

// Measures the run starting at input position i (its first two bytes are
// equal), writes its value byte at target offset o and returns the count.
// The caller fills in the control byte.
std::size_t PackRun(const std::uint8_t *in, std::uint8_t *out,
                    std::size_t remaining, std::size_t &o, std::size_t i) {
    std::size_t count = 1, p = i, left = remaining;
    while (pair_at(in, left, p) && count < kMaxChunk) {
        ++p;
        ++count;
        --left;
    }
    out[o++] = in[i];
    return count;
}

// Copies the stretch of bytes from input position i up to the next equal
// pair, the end of the input or 127 bytes, to target offset o, and returns
// its length.
std::size_t PackLiteral(const std::uint8_t *in, std::uint8_t *out,
                        std::size_t remaining, std::size_t &o, std::size_t i) {
    std::size_t count = 0, p = i, left = remaining;
    while (left > 0 && !pair_at(in, left, p) && count < kMaxChunk) {
        out[o++] = in[p++];
        ++count;
        --left;
    }
    return count;
}

}  // namespace

std::size_t pack(const std::uint8_t *source, std::size_t length,
                 std::uint8_t *target) noexcept {
    std::size_t i = 0, o = 0, remaining = length;
    while (remaining > 0) {
        const std::size_t control = o++;
        std::size_t k;
        if (pair_at(source, remaining, i)) {
            k = PackRun(source, target, remaining, o, i);
            target[control] = static_cast<std::uint8_t>(0x80u | k);
        } else {
            k = PackLiteral(source, target, remaining, o, i);
            target[control] = static_cast<std::uint8_t>(k);
        }
        i += k;
        remaining -= k;
    }
    return o;
}

std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept {
    std::size_t s = 0, t = 0;
    while (s < packed_length) {
        const std::uint8_t c = source[s];
        const std::size_t n = c & 0x7Fu;
        // Empty chunks (0x00, 0x80) write nothing: the target may then be a
        // null pointer, which memset and memcpy must not get even for 0 bytes.
        if (c & 0x80u) {
            if (n != 0) std::memset(target + t, source[s + 1], n);
            s += 2;
        } else {
            if (n != 0) std::memcpy(target + t, source + s + 1, n);
            s += 1 + n;
        }
        t += n;
    }
    return t;
}

}  // namespace zorvek::core

extern "C" ZORVEK_API int32_t ZORVEK_CALL Pack(const uint8_t *source,
                                               uint8_t *target, int32_t length,
                                               int32_t targetSize) {
    if (length == 0) return 0;
    if (targetSize > 0) std::memset(target, 0, static_cast<std::size_t>(targetSize));
    if (length < 0) return -1;
    const std::size_t written =
        zorvek::core::pack(source, static_cast<std::size_t>(length), target);
    // The offset of the last byte written, as the module has always reported.
    return static_cast<int32_t>(written - 1);
}

extern "C" ZORVEK_API uint8_t ZORVEK_CALL UnPack(uint8_t *target,
                                                 const uint8_t *source,
                                                 int32_t packedLength) {
    if (packedLength > 0)
        zorvek::core::unpack_unchecked(target, source,
                                       static_cast<std::size_t>(packedLength));
    return 0;
}
