// SPDX-License-Identifier: MIT
// Binary3toASCII4 / ASCII4toBinary3 through the module's exports.
#include "support/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace op = zt::op;
using zt::call;

// `three` must hold at least three bytes. The string is built from a pointer range because the
// call writes no terminator.
std::string encode(const std::string &three) {
    uint8_t out[4];
    EXPECT_EQ(call<op::Binary3toASCII4>(reinterpret_cast<const uint8_t *>(three.data()), out), 0);
    return {out, out + 4};
}

// The length comes from the range, so decoded zero bytes stay in the string.
std::string decode(const std::string &four) {
    uint8_t out[3];
    EXPECT_EQ(call<op::ASCII4toBinary3>(reinterpret_cast<const uint8_t *>(four.data()), out), 0);
    return {out, out + 3};
}

// "Cat" is 43 61 74 in hex, which splits into the six-bit values 16, 54, 5 and 52; adding 0x20
// gives "0V%T". Zero is the exception: it is written as a backquote, not a space, though both
// decode to 0.
TEST(Encoding, WrittenExamples) {
    EXPECT_EQ(encode("Cat"), "0V%T");
    EXPECT_EQ(decode("0V%T"), "Cat");
    EXPECT_EQ(encode(std::string(3, '\0')), "````");
    EXPECT_EQ(encode("\xff\xff\xff"), "____");
    EXPECT_EQ(decode("    "), std::string(3, '\0'));
    EXPECT_EQ(decode("````"), std::string(3, '\0'));
    // 0 - 0x20 is 32 modulo 64, and four times the bits 100000 make 82 08 20.
    EXPECT_EQ(decode(std::string(4, '\0')), "\x82\x08\x20");
    // Any byte reads as (c - 0x20) mod 64.
    EXPECT_EQ(decode("\xa0\xe0\x60\x20"), std::string(3, '\0'));
}

TEST(Encoding, EveryGroupRoundTripsThroughPrintableCharacters) {
    // Looked up once, since the loop below makes 2^24 calls of each.
    const auto enc = zt::fn<op::Binary3toASCII4>();
    const auto dec = zt::fn<op::ASCII4toBinary3>();
    for (uint32_t v = 0; v < (1u << 24); ++v) {
        const uint8_t in[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        uint8_t chars[4], back[3];
        enc(in, chars);
        for (uint8_t c : chars)
            if (c < 0x21 || c > 0x60) FAIL() << "group " << v << " gave byte " << int(c);
        dec(chars, back);
        if (std::memcmp(in, back, 3) != 0) FAIL() << "group " << v << " did not round-trip";
    }
}

TEST(Encoding, EveryByteDecodesAsItsValueInEveryPlace) {
    // Bytes outside the printable range too, whose high bits a decoder
    // must drop without disturbing its neighbours.
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c) {
            uint8_t four[4] = {'0', 'V', '%', 'T'};
            four[place] = uint8_t(c);
            uint32_t bits = 0;
            // The first character lands in the top six bits. The subtraction is unsigned, so a
            // byte below 0x20 wraps and the mask still gives its value modulo 64.
            for (uint8_t ch : four) bits = bits << 6 | ((ch - 0x20u) & 0x3Fu);
            const uint8_t want[3] = {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
            uint8_t got[3];
            call<op::ASCII4toBinary3>(four, got);
            ASSERT_EQ(std::memcmp(got, want, 3), 0) << "byte " << c << " in place " << place;
        }
}

TEST(Encoding, TouchesExactlyItsGroup) {
    // No terminating NUL or fifth byte.  (The guard-page checks are in
    // bounds_test.cpp.)
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    call<op::Binary3toASCII4>(reinterpret_cast<const uint8_t *>("Cat"), out);
    // The 9s are markers: a fifth byte written would replace this one.
    EXPECT_EQ(out[4], 9);
    uint8_t back[5] = {9, 9, 9, 9, 9};
    call<op::ASCII4toBinary3>(reinterpret_cast<const uint8_t *>("0V%T"), back);
    EXPECT_EQ(back[3], 9);
}

}  // namespace
