// SPDX-License-Identifier: MIT
// Pack / UnPack through the module's exports: the chunk choice, the result,
// the clearing, and the memory they touch.
#include "support/hex.h"
#include "support/module.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace op = zt::op;
using zt::call;
using Bytes = std::vector<uint8_t>;

// Checks Pack and UnPack, reached through zt::call, byte for byte against fixed streams and a
// reference packer. The helper pack() trims a 0xEE-filled buffer to what Pack wrote and returns it
// with Pack's result; unpack() turns such a stream back and watches one guard byte. The later
// tests call Pack and UnPack directly where the 0xEE filler must show which bytes were cleared or
// left alone.
struct Packed {
    Bytes bytes;     // the written bytes, result + 1 of them (none for empty input)
    // Index of the last written byte, so one less than the packed size; empty input also gives 0,
    // though nothing is written.
    int32_t result;
};

Packed pack(const Bytes &in) {
    Bytes target(static_cast<std::size_t>(ZORVEK_PACK_BOUND(static_cast<int64_t>(in.size()))) + 1, 0xEE);
    const int32_t n = static_cast<int32_t>(in.size());
    const int32_t r = call<op::Pack>(in.data(), target.data(), n, static_cast<int32_t>(target.size()));
    // Pack has zeroed the tail up to targetSize, so only the result tells where the stream ends:
    // "AAB" gives 3 and keeps 4 bytes. Empty input needs its own case, or its result 0 would keep
    // one byte.
    target.resize(in.empty() ? 0 : static_cast<std::size_t>(r) + 1);
    return {target, r};
}

// The caller must know the unpacked size, because UnPack returns 0 here rather than a length. The
// extra byte at out[size] must keep its 0xEE.
Bytes unpack(const Bytes &packed, std::size_t size, int32_t packed_length) {
    Bytes out(size + 1, 0xEE);
    EXPECT_EQ(call<op::UnPack>(out.data(), packed.data(), packed_length), 0);
    EXPECT_EQ(out[size], 0xEE) << "wrote past the unpacked size";
    out.resize(size);
    return out;
}

TEST(Pack, ShortInputs) {
    struct Case {
        Bytes input;
        const char *packed_hex;
        int32_t result;
    };
    // No two neighbours are equal, so this is all literal and splits at the 127-byte chunk limit:
    // 1 + 127 + 1 + 3 = 132 bytes, result 131.
    Bytes ascending(130);
    for (int i = 0; i < 130; ++i) ascending[i] = static_cast<uint8_t>(i);
    std::string ascending_hex = "7f";
    ascending_hex.append(" ").append(zt::to_hex(ascending.data(), 127)).append(" 03 7f 80 81");
    // A control byte holds a count in its low seven bits; the high bit marks a run of one repeated
    // byte, so 82 41 is "AA" and 02 41 42 is "AB".
    const Case cases[] = {
        {{}, "", 0},
        {zt::bytes_of("A"), "01 41", 1},
        {zt::bytes_of("AB"), "02 41 42", 2},
        {zt::bytes_of("AA"), "82 41", 1},
        {zt::bytes_of("AAA"), "83 41", 1},
        {zt::bytes_of("ABC"), "03 41 42 43", 3},
        {zt::bytes_of("AAB"), "82 41 01 42", 3},
        {zt::bytes_of("ABB"), "01 41 82 42", 3},
        {zt::bytes_of("AABB"), "82 41 82 42", 3},
        {zt::bytes_of("ABCCC"), "02 41 42 83 43", 4},
        {Bytes(127, 'A'), "ff 41", 1},
        {Bytes(128, 'A'), "ff 41 01 41", 3},
        {Bytes(130, 'A'), "ff 41 83 41", 3},
        {ascending, ascending_hex.c_str(), 131},
    };
    for (const Case &c : cases) {
        const Packed p = pack(c.input);
        EXPECT_EQ(zt::to_hex(p.bytes), c.packed_hex) << "input length " << c.input.size();
        EXPECT_EQ(p.result, c.result) << "input length " << c.input.size();
        if (c.input.empty()) continue;
        // Either the packed size or Pack's result unpacks the whole stream.
        const int32_t size = static_cast<int32_t>(p.bytes.size());
        EXPECT_EQ(unpack(p.bytes, c.input.size(), size), c.input);
        // The result works as a length because the last control byte still lies before it: for 01
        // 41 it is 1, and the control byte is at 0.
        EXPECT_EQ(unpack(p.bytes, c.input.size(), p.result), c.input);
    }
}

TEST(Pack, RoundTripsAndMatchesTheReference) {
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        // Never 0, so the result is always a real last index.
        const std::size_t n = 1 + rng() % 2000;
        Bytes in;
        switch (i % 4) {
            case 0: in = zt::random_bytes(rng, n); break;
            case 1: in = zt::runs(rng, n, 3, 2); break;      // short runs and pairs
            case 2: in = zt::runs(rng, n, 300, 3); break;    // runs across 127
            default: in = zt::runs(rng, n, 130, 256); break;
        }
        const Packed p = pack(in);
        ASSERT_EQ(p.bytes, zt::ref::pack(in)) << "case " << i;
        ASSERT_LE(p.bytes.size(), static_cast<std::size_t>(ZORVEK_PACK_BOUND(static_cast<int64_t>(n))));
        ASSERT_EQ(unpack(p.bytes, n, static_cast<int32_t>(p.bytes.size())), in);
        ASSERT_EQ(unpack(p.bytes, n, p.result), in);
    }
}

TEST(Pack, WorstCaseReachesTheBound) {
    // One byte, then an equal pair, repeated: 3 bytes take 4.
    Bytes in;
    for (int i = 0; i < 300; ++i) {
        // Neighbouring groups differ even after wrapping to 8 bits, so no run crosses them and
        // each group packs to 01 x 82 y.
        in.push_back(static_cast<uint8_t>(3 * i));
        in.insert(in.end(), 2, static_cast<uint8_t>(3 * i + 1));
    }
    EXPECT_EQ(pack(in).bytes.size(), static_cast<std::size_t>(ZORVEK_PACK_BOUND(900)));
    EXPECT_EQ(ZORVEK_PACK_BOUND(900), 1200);
    EXPECT_EQ(ZORVEK_PACK_BOUND(1), 2);
    EXPECT_EQ(ZORVEK_PACK_BOUND(0), 0);
    EXPECT_EQ(ZORVEK_PACK_BOUND(-4), 0);
}

TEST(Pack, ClearsExactlyTargetSizeBytes) {
    const Bytes in = zt::bytes_of("AAAAB");  // packs to 84 41 01 42
    Bytes target(32, 0xEE);
    EXPECT_EQ(call<op::Pack>(in.data(), target.data(), 5, 20), 3);
    EXPECT_EQ(zt::to_hex(target.data(), 4), "84 41 01 42");
    for (std::size_t i = 4; i < 20; ++i) EXPECT_EQ(target[i], 0) << i;
    for (std::size_t i = 20; i < 32; ++i) EXPECT_EQ(target[i], 0xEE) << i;
    // A targetSize up to the packed size (even 0) limits only the clearing.
    for (int32_t size : {0, 1, 3, 4}) {
        Bytes small(8, 0xEE);
        EXPECT_EQ(call<op::Pack>(in.data(), small.data(), 5, size), 3);
        EXPECT_EQ(zt::to_hex(small), "84 41 01 42 ee ee ee ee") << "targetSize " << size;
    }
}

TEST(Pack, ZeroAndNegativeLengths) {
    Bytes target(8, 0xEE);
    const uint8_t in[1] = {1};
    EXPECT_EQ(call<op::Pack>(in, target.data(), 0, 8), 0);
    EXPECT_EQ(target, Bytes(8, 0xEE)) << "empty input must not even clear";
    // Unlike length 0, a negative length still clears targetSize bytes before returning -1, hence
    // five zeros and three untouched bytes.
    EXPECT_EQ(call<op::Pack>(in, target.data(), -3, 5), -1);
    EXPECT_EQ(zt::to_hex(target), "00 00 00 00 00 ee ee ee");
    EXPECT_EQ(call<op::Pack>(in, target.data(), INT32_MIN, 0), -1);
}

TEST(UnPack, EmptyChunksAndNonPositiveLengths) {
    // 00 is an empty literal and 80 55 a run of length zero, whose value byte must still be
    // skipped to reach "AB".
    const Bytes stream = zt::from_hex("00 80 55 02 41 42");
    EXPECT_EQ(unpack(stream, 2, 6), zt::bytes_of("AB"));
    Bytes out(4, 0xEE);
    EXPECT_EQ(call<op::UnPack>(out.data(), stream.data(), 0), 0);
    EXPECT_EQ(call<op::UnPack>(out.data(), stream.data(), -7), 0);
    EXPECT_EQ(out, Bytes(4, 0xEE));
    // A chunk whose control byte lies before packedLength is read in full.
    const Bytes literal = zt::from_hex("03 41 42 43");
    EXPECT_EQ(unpack(literal, 3, 1), zt::bytes_of("ABC"));
}

}  // namespace
