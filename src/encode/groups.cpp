// SPDX-License-Identifier: MIT
// The printable encoding over whole buffers: the portable forms and the
// choice of form for the processor.
#include "codec.h"
#include "dispatch.h"

namespace zorvek::core {

// Defines the result the vector forms must match; encode_one handles each group alone, so no byte
// outside source[0 .. 3 * groups) or target[0 .. 4 * groups) is touched, and zero groups write
// nothing.
void encode_groups_portable(const std::uint8_t *source, std::size_t groups,
                            std::uint8_t *target) noexcept {
    for (std::size_t g = 0; g < groups; ++g) encode_one(source + 3 * g, target + 4 * g);
}

namespace {

// Per character: its value, with 0x40 added where uudecode refuses it.
constexpr auto kDecodeTable = [] {
    struct Table {
        std::uint8_t v[256];
    } t{};
    // Values need only six bits, so bit 6 is free for the mark: 'a' (0x61) gives 0x01 | 0x40 =
    // 0x41, while '`' gives plain 0.
    for (unsigned c = 0; c < 256; ++c)
        t.v[c] = static_cast<std::uint8_t>(value_of(static_cast<std::uint8_t>(c)) |
                                           (is_uu_char(static_cast<std::uint8_t>(c)) ? 0u : 0x40u));
    return t;
}();

}  // namespace

// Decodes all groups even when a character is refused, so target is fully written either way; only
// the return value tells.
std::size_t decode_groups_portable(const std::uint8_t *source, std::size_t groups,
                                   std::uint8_t *target) noexcept {
    unsigned bad = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t *c = source + 4 * g;
        const unsigned t0 = kDecodeTable.v[c[0]], t1 = kDecodeTable.v[c[1]], t2 = kDecodeTable.v[c[2]],
                       t3 = kDecodeTable.v[c[3]];
        // Gathering the marks here keeps the loop free of an exit branch.
        bad |= t0 | t1 | t2 | t3;
        // The masks keep a mark out of the neighbouring value. Four '!' (value 1 each) give
        // 0x041041, hence bytes 04 10 41.
        const unsigned bits = ((t0 & 0x3Fu) << 18) | ((t1 & 0x3Fu) << 12) | ((t2 & 0x3Fu) << 6) | (t3 & 0x3Fu);
        std::uint8_t *out = target + 3 * g;
        out[0] = static_cast<std::uint8_t>(bits >> 16);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits);
    }
    // The marks say that a character was refused but not where, so only then is the source scanned
    // again.
    return (bad & 0x40u) == 0 ? 4 * groups : first_non_uu_char(source, 4 * groups);
}

}  // namespace zorvek::core

#if ZV_IFUNC
// Bound once by the loader, which keeps the answer in its relocation table.
extern "C" {
// The ifunc attribute below finds this by its unmangled name, hence the C linkage, and needs it
// defined in this same file.
ZV_NO_SANITIZE zorvek::core::EncodeGroupsFn zorvek_resolve_encode_groups(void) {
    return zorvek::core::selector::encode_groups(zorvek::cpu::read_features());
}
ZV_NO_SANITIZE zorvek::core::DecodeGroupsFn zorvek_resolve_decode_groups(void) {
    return zorvek::core::selector::decode_groups(zorvek::cpu::read_features());
}
}
namespace zorvek::core {
void encode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept
    __attribute__((ifunc("zorvek_resolve_encode_groups")));
std::size_t decode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept
    __attribute__((ifunc("zorvek_resolve_decode_groups")));
}  // namespace zorvek::core
#else
namespace zorvek::core {
// Without ifunc the form is chosen on every call, from the input size in bytes.
void encode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    selector::encode_groups(cpu::call_features(3 * groups))(source, groups, target);
}
std::size_t decode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    // Input here is four characters a group, not three bytes.
    return selector::decode_groups(cpu::call_features(4 * groups))(source, groups, target);
}
}  // namespace zorvek::core
#endif
