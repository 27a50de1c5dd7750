// CRC-16/ARC: reflected polynomial 0xA001, initial register 0, no final XOR.
#include "core.h"
#include "zorvek32.h"

#include <array>

namespace zorvek::core {
namespace {

// Entry i: the byte value i shifted through the reflected polynomial eight
// times.  Evaluated by the compiler, so the table is constant data of the
// module from load time on.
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

constexpr auto kCrcTable = make_crc_table();
static_assert(kCrcTable[128] == 0xA001u);
static_assert(kCrcTable[1] == 0xC0C1u && kCrcTable[255] == 0x4040u);

}  // namespace

// Initialised from constants only, so it is static data, never computed at
// run time.
const std::uint32_t CRCTable[256] = {
#define ZV_ROW(i) kCrcTable[i], kCrcTable[i + 1], kCrcTable[i + 2], kCrcTable[i + 3]
#define ZV_ROW16(i) ZV_ROW(i), ZV_ROW(i + 4), ZV_ROW(i + 8), ZV_ROW(i + 12)
    ZV_ROW16(0),   ZV_ROW16(16),  ZV_ROW16(32),  ZV_ROW16(48),
    ZV_ROW16(64),  ZV_ROW16(80),  ZV_ROW16(96),  ZV_ROW16(112),
    ZV_ROW16(128), ZV_ROW16(144), ZV_ROW16(160), ZV_ROW16(176),
    ZV_ROW16(192), ZV_ROW16(208), ZV_ROW16(224), ZV_ROW16(240),
#undef ZV_ROW16
#undef ZV_ROW
};

std::uint32_t crc16_update(std::uint32_t reg, const std::uint8_t *data,
                           std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i)
        reg = (reg >> 8) ^ CRCTable[(reg ^ data[i]) & 0xFFu];
    return reg;
}

}  // namespace zorvek::core

extern "C" ZORVEK_API uint32_t ZORVEK_CALL CRCBlock(const uint8_t *data,
                                                    int32_t length) {
    if (length <= 0) return 0;
    return zorvek::core::crc16_update(0, data, static_cast<std::size_t>(length));
}
