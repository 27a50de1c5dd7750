// SPDX-License-Identifier: MIT
// CRC-16/ARC: reflected polynomial 0xA001, initial register 0, no final XOR.
#include "core.h"
#include "zorvek32.h"

#include "dispatch.h"
#include "x86/cpu.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace zorvek::core {
namespace {

// Entry i: the byte value i shifted through the reflected polynomial eight
// times.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xA001u : reg >> 1;
        table[i] = reg;
    }
    return table;
}

}  // namespace

// Evaluated by the compiler, so the table is constant data of the module
// from load time on.
constexpr std::array<std::uint32_t, 256> CRCTable = make_crc_table();
static_assert(CRCTable[128] == 0xA001u);
static_assert(CRCTable[1] == 0xC0C1u && CRCTable[255] == 0x4040u);

namespace {

// Slice-by-16 tables: kSlice[k][v] is the register after the byte v followed
// by k zero bytes, from register 0, so that 16 bytes are folded in with 16
// independent lookups instead of a chain of 16.  kSlice[0] is the byte-wise
// table itself.  Constant data computed by the compiler.
using SliceTables = std::array<std::array<std::uint16_t, 256>, 16>;

constexpr SliceTables make_slice_tables() {
    SliceTables t{};
    for (std::size_t v = 0; v < 256; ++v)
        t[0][v] = static_cast<std::uint16_t>(CRCTable[v]);
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t v = 0; v < 256; ++v) {
            const std::uint32_t prev = t[k - 1][v];
            t[k][v] = static_cast<std::uint16_t>((prev >> 8) ^ CRCTable[prev & 0xFFu]);
        }
    return t;
}

}  // namespace

constexpr SliceTables CRCSlice = make_slice_tables();

namespace {
constexpr const SliceTables &kSlice = CRCSlice;

// Four bytes as a little-endian number (byte i in bits 8i..8i+7) on every
// machine: the slices below take the bytes in data order.  Words of 32 bits
// suit 32-bit builds as well as 64-bit ones.
inline std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// The terms of K bytes (2 <= K <= 16, K a multiple of 2) held in words w
// (byte i of the run is byte i % 4 of w[i / 4]), each the slice for the
// zeros that follow it.  The register, 16 bits, is wholly folded into the
// first two bytes, so the terms' XOR is the new register.
template <int K>
inline std::uint32_t slice_step(const std::uint32_t *w) {
    std::uint32_t reg = 0;
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((reg ^= kSlice[K - 1 - I][(w[I / 4] >> (8 * (I % 4))) & 0xFFu]), ...);
    }(std::make_integer_sequence<int, K>{});
    return reg;
}

}  // namespace

std::uint32_t crc16_update_portable(std::uint32_t reg, const std::uint8_t *data,
                                    std::size_t length) noexcept {
    for (; length >= 16; data += 16, length -= 16) {
        const std::uint32_t w[4] = {load32(data) ^ reg, load32(data + 4), load32(data + 8), load32(data + 12)};
        reg = slice_step<16>(w);
    }
    // The last 0 to 15 bytes in steps of 8, 4 and 2, not a chain of single
    // bytes (a table lookup's latency each).
    if (length >= 8) {
        const std::uint32_t w[2] = {load32(data) ^ reg, load32(data + 4)};
        reg = slice_step<8>(w);
        data += 8;
        length -= 8;
    }
    if (length >= 4) {
        const std::uint32_t w[1] = {load32(data) ^ reg};
        reg = slice_step<4>(w);
        data += 4;
        length -= 4;
    }
    if (length >= 2) {
        const std::uint32_t w[1] = {(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8) ^ reg};
        reg = slice_step<2>(w);
        data += 2;
        length -= 2;
    }
    if (length != 0) reg = (reg >> 8) ^ CRCTable[(reg ^ data[0]) & 0xFFu];
    return reg;
}

bool cpu_has_clmul() noexcept {
    return selector::crc16(cpu::read_features()) != &crc16_update_portable;
}
bool cpu_has_vpclmul() noexcept {
    return selector::crc16(cpu::read_features()) == &crc16_update_vpclmul;
}

}  // namespace zorvek::core

#if ZV_IFUNC
// The loader calls this once, when it binds crc16_update, and keeps the
// answer in its own relocation table.
extern "C" {
ZV_NO_SANITIZE zorvek::core::CrcFn zorvek_resolve_crc16(void) {
    return zorvek::core::selector::crc16(zorvek::cpu::read_features());
}
}
namespace zorvek::core {
std::uint32_t crc16_update(std::uint32_t reg, const std::uint8_t *data,
                           std::size_t length) noexcept
    __attribute__((ifunc("zorvek_resolve_crc16")));
}  // namespace zorvek::core
#else
namespace zorvek::core {
std::uint32_t crc16_update(std::uint32_t reg, const std::uint8_t *data,
                           std::size_t length) noexcept {
    return selector::crc16(cpu::call_features(length))(reg, data, length);
}
}  // namespace zorvek::core
#endif

extern "C" ZV_ENTRY ZORVEK_API uint32_t ZORVEK_CALL CRCBlock(const uint8_t *data,
                                                    int32_t length) {
    if (length <= 0) return 0;
    return zorvek::core::crc16_update(0, data, static_cast<std::size_t>(length));
}
