// SPDX-License-Identifier: MIT
// The three scramblers through the module's exports: the exact algorithms
// (compared with plain references and with fixed golden bytes), their own
// inverses, edge lengths and keys, and the memory they may touch.
#include "support/hex.h"
#include "support/module.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace op = zt::op;
using zt::call;
using Bytes = std::vector<std::uint8_t>;

// The key-stream lengths data has been scrambled with.  Written out here so
// that no change to the module's table can pass unnoticed.
const std::int32_t kStreamLengths[50] = {
    64,   4096, 97,   1000, 257,  3001, 128,  777,  2048, 199,
    511,  1531, 333,  2999, 80,   1024, 613,  3583, 150,  2500,
    719,  1777, 255,  4001, 431,  96,   1366, 887,  3210, 65,
    2222, 509,  1601, 300,  3777, 123,  999,  2731, 448,  1901,
    73,   3333, 640,  1279, 2600, 171,  3900, 555,  1151, 2047,
};

struct Scrambler {
    const char *name;
    op::EncryptXORBlock::pointer call;  // the three share one type
    std::function<void(Bytes &, const std::string &)> reference;
};

std::vector<Scrambler> scramblers() {
    return {
        {"xor", zt::fn<op::EncryptXORBlock>(), zt::ref::xor_block},
        {"substitution", zt::fn<op::EncryptSubstitutionBlock>(),
         [](Bytes &b, const std::string &k) { zt::ref::substitution_block(b, k, kStreamLengths); }},
        {"transposition", zt::fn<op::EncryptTranspositionBlock>(), zt::ref::transposition_block},
    };
}

const std::vector<std::string> kKeys = {
    "",   "k",  "secret", "\x80\xff\x01", std::string(300, 'Z'), "Keys with spaces and punctuation!",
    "\x0e", "ab",
};

int32_t run(const Scrambler &s, Bytes &buf, const std::string &key) {
    return s.call(buf.data(), static_cast<int32_t>(buf.size()), key.c_str());
}

TEST(Scramblers, MatchTheReferenceAndUndoThemselves) {
    std::mt19937 rng(1);
    for (const Scrambler &s : scramblers())
        for (const std::string &key : kKeys)
            for (std::size_t n : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 18u, 31u, 33u, 64u, 80u, 81u, 100u, 171u, 172u,
                                   255u, 256u, 257u, 4096u, 4097u, 5000u, 9001u}) {
                const Bytes original = zt::random_bytes(rng, n);
                Bytes buf = original, expected = original;
                s.reference(expected, key);
                ASSERT_EQ(run(s, buf, key), 0);
                ASSERT_EQ(buf, expected) << s.name << " key \"" << key << "\" length " << n;
                ASSERT_EQ(run(s, buf, key), 0);
                ASSERT_EQ(buf, original) << s.name << " not its own inverse, length " << n;
            }
}

TEST(Scramblers, EveryStreamLengthIsTheStoredOne) {
    // One single-byte key per table entry (key sum c picks entry c mod 50),
    // on buffers longer than the longest stream.
    std::mt19937 rng(2);
    for (int entry = 0; entry < 50; ++entry) {
        const std::string key(1, static_cast<char>(entry == 0 ? 50 : entry));
        Bytes buf = zt::random_bytes(rng, 2 * 4096 + 7), expected = buf;
        zt::ref::substitution_block(expected, key, kStreamLengths);
        ASSERT_EQ(call<op::EncryptSubstitutionBlock>(buf.data(), static_cast<int32_t>(buf.size()), key.c_str()), 0);
        ASSERT_EQ(buf, expected) << "stream length table entry " << entry;
    }
}

// Fixed outputs, written down once: any change to a scrambler, to the key
// measure or to the stream-length table breaks these.
TEST(Scramblers, GoldenVectors) {
    struct Golden {
        int which;  // 0 xor, 1 substitution, 2 transposition
        const char *key;
        const char *input;
        const char *expected_hex;
    };
    const Golden cases[] = {
#include "scramble_golden.inc"
    };
    const auto all = scramblers();
    for (const Golden &g : cases) {
        Bytes buf = zt::bytes_of(g.input);
        ASSERT_EQ(all[g.which].call(buf.data(), static_cast<int32_t>(buf.size()), g.key), 0);
        EXPECT_EQ(zt::to_hex(buf), g.expected_hex) << all[g.which].name << " key \"" << g.key << "\"";
    }
}

TEST(Scramblers, RepeatingKeyXorEdges) {
    Bytes buf = zt::bytes_of("abcdef");
    call<op::EncryptXORBlock>(buf.data(), 6, "\x01");
    EXPECT_EQ(buf, zt::bytes_of("`cbedg"));
    // A key longer than the buffer: only its first `length` bytes are used.
    Bytes two = {0, 0};
    call<op::EncryptXORBlock>(two.data(), 2, "XYZ");
    EXPECT_EQ(two, zt::bytes_of("XY"));
}

TEST(Scramblers, KeyStreamRepeatsWithItsPeriodAndDependsOnlyOnTheSum) {
    // "ab" and "ba" have the same sum, so the same period, but different streams.
    const std::size_t n = static_cast<std::size_t>(kStreamLengths[('a' + 'b') % 50]);
    Bytes buf(2 * n + 5, 0);
    ASSERT_EQ(call<op::EncryptSubstitutionBlock>(buf.data(), static_cast<int32_t>(buf.size()), "ab"), 0);
    for (std::size_t j = 0; j + n < buf.size(); ++j) ASSERT_EQ(buf[j], buf[j + n]) << j;
    Bytes other(buf.size(), 0);
    call<op::EncryptSubstitutionBlock>(other.data(), static_cast<int32_t>(other.size()), "ba");
    for (std::size_t j = 0; j + n < other.size(); ++j) ASSERT_EQ(other[j], other[j + n]) << j;
    EXPECT_NE(buf, other);
    // A short buffer sees the start of the same stream.
    Bytes shorter(10, 0);
    call<op::EncryptSubstitutionBlock>(shorter.data(), 10, "ab");
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), buf.begin()));
}

TEST(Scramblers, BlockReversalSizes) {
    // Key sum + length: "\x10" gives 16+1 = 17 -> mod 16 = 1 -> blocks of 3.
    struct Case {
        const char *key;
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {"", "abcde", "badce"},                 // empty key: neighbouring pairs
        {"\x0f", "abcde", "badce"},             // (15 + 1) mod 16 = 0: pairs, odd byte stays
        {"\x10", "abcdefg", "cbafedg"},         // blocks of 3
        {"\x0e", "abcdefghijklmnopqrstu", "qponmlkjihgfedcbautsr"},  // 15 -> blocks of 17
        {"\x0e", "abcdefghij", "jihgfedcba"},   // block longer than the buffer
        {"k", "x", "x"},                        // length 1 stays
    };
    for (const Case &c : cases) {
        Bytes buf = zt::bytes_of(c.input);
        ASSERT_EQ(call<op::EncryptTranspositionBlock>(buf.data(), static_cast<int32_t>(buf.size()), c.key), 0);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), c.expected) << "key sum " << int(c.key[0]);
    }
}

TEST(Scramblers, ZeroAndNegativeLengthsChangeNothing) {
    Bytes buf = zt::bytes_of("untouched");
    const Bytes original = buf;
    for (int32_t length : {0, -1, -1000, INT32_MIN}) {
        EXPECT_EQ(call<op::EncryptXORBlock>(buf.data(), length, "key"), 0);
        EXPECT_EQ(call<op::EncryptSubstitutionBlock>(buf.data(), length, "key"), 0);
        EXPECT_EQ(call<op::EncryptTranspositionBlock>(buf.data(), length, "key"), length == 0 ? 0 : 1);
        EXPECT_EQ(buf, original) << length;
    }
    // An empty key leaves the buffer as it is for both XOR scramblers.
    EXPECT_EQ(call<op::EncryptXORBlock>(buf.data(), 9, ""), 0);
    EXPECT_EQ(call<op::EncryptSubstitutionBlock>(buf.data(), 9, ""), 0);
    EXPECT_EQ(buf, original);
}

TEST(Scramblers, TouchOnlyTheirOwnBytes) {
    // A canary after the buffer: a shorter length than the memory.  (The
    // guard-page checks are in bounds_test.cpp.)
    for (const Scrambler &s : scramblers()) {
        Bytes buf(40, 0xAA);
        s.call(buf.data(), 23, "canary");
        for (std::size_t i = 23; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << s.name << " wrote byte " << i;
    }
}

TEST(Scramblers, TwoCallsEqualOneOnlyAtAPeriodBoundary) {
    std::mt19937 rng(4);
    const Bytes original = zt::random_bytes(rng, 600);
    const std::string key = "secret";  // L = 6
    Bytes whole = original, split = original;
    call<op::EncryptXORBlock>(whole.data(), 600, key.c_str());
    call<op::EncryptXORBlock>(split.data(), 300, key.c_str());
    call<op::EncryptXORBlock>(split.data() + 300, 300, key.c_str());
    EXPECT_EQ(whole, split);
    split = original;
    call<op::EncryptXORBlock>(split.data(), 301, key.c_str());
    call<op::EncryptXORBlock>(split.data() + 301, 299, key.c_str());
    EXPECT_NE(whole, split);
}

}  // namespace
