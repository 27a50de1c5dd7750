// SPDX-License-Identifier: MIT
// CRCBlock: CRC-16/ARC through the module's export.
#include "support/hex.h"
#include "support/module.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace op = zt::op;
using zt::call;

// The length comes from s.size(), so NUL bytes inside the string are checksummed as data and do
// not end it.
uint32_t crc(const std::string &s) {
    return call<op::CRCBlock>(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int32_t>(s.size()));
}

TEST(Checksum, KnownValues) {
    EXPECT_EQ(crc("123456789"), 0xBB3Du);
    EXPECT_EQ(crc("abc"), 0x9738u);
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(crc(std::string(1000, 'A')), zt::ref::crc16_bitwise(std::vector<uint8_t>(1000, 'A').data(), 1000));
    // The buffer holds a nonzero byte, whose own checksum is not 0, so a length of 0 or -5 that
    // still read it would show.
    const uint8_t one = 1;
    EXPECT_EQ(call<op::CRCBlock>(&one, 0), 0u);
    EXPECT_EQ(call<op::CRCBlock>(&one, -5), 0u);
}

TEST(Checksum, ZeroBytesAddNothing) {
    // The register starts at 0 and a zero byte leaves it at 0, so leading zeros are invisible.
    for (std::size_t n : {1u, 7u, 64u, 1000u}) EXPECT_EQ(crc(std::string(n, '\0')), 0u) << n;
    EXPECT_EQ(crc(std::string(37, '\0') + "123456789"), 0xBB3Du);
}

TEST(Checksum, SingleBytesGiveTheTableEntries) {
    // From register 0 one byte i yields table entry i; entry 128 is the
    // reflected polynomial itself.
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t b = static_cast<uint8_t>(i);
        ASSERT_EQ(call<op::CRCBlock>(&b, 1), zt::ref::crc16_bitwise(&b, 1)) << i;
    }
    const uint8_t b128 = 128;
    // 128 has only its top bit set: seven shifts bring that bit to the bottom, and the eighth
    // drops it and XORs in 0xA001.
    EXPECT_EQ(call<op::CRCBlock>(&b128, 1), 0xA001u);
}

TEST(Checksum, MatchesBitwiseReferenceOnManyLengthsAndAlignments) {
    std::mt19937 rng(5);
    // The largest read below ends at 15 + 65539 = 65554, inside the 70000 bytes.
    const auto data = zt::random_bytes(rng, 70000);
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 127u, 128u, 129u,
                              255u, 256u, 1000u, 4095u, 4096u, 4097u, 65536u + 3})
            ASSERT_EQ(call<op::CRCBlock>(data.data() + offset, static_cast<int32_t>(n)),
                      zt::ref::crc16_bitwise(data.data() + offset, n))
                << "offset " << offset << " length " << n;
    for (int i = 0; i < 300; ++i) {
        const std::size_t n = rng() % 3000, offset = rng() % 64;
        const uint32_t r = call<op::CRCBlock>(data.data() + offset, static_cast<int32_t>(n));
        ASSERT_EQ(r, zt::ref::crc16_bitwise(data.data() + offset, n));
        // The export returns 32 bits, but the checksum must stay in the low 16.
        ASSERT_EQ(r >> 16, 0u);
    }
}

}  // namespace
