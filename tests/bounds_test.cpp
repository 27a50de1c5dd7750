// SPDX-License-Identifier: MIT
// Memory bounds of every operation: buffers and keys that end at an
// inaccessible page or start right after one, every length up to a few
// hundred bytes (the tails of wide loops), and calls that must touch nothing
// at all.  Every guard-page check of the exports is here; the family tests
// check results on ordinary memory.  Results are compared with the oracle
// (support/reference.h) or, for the scramblers, with the same call on
// ordinary memory, whose correctness the family tests establish.
#include "support/guarded.h"
#include "support/module.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

namespace op = zt::op;
using zt::call;
using Bytes = std::vector<uint8_t>;
using Align = zt::Guarded::Align;

using Access = zt::Guarded::Access;

constexpr Align kAligns[] = {Align::End, Align::Start};
constexpr std::size_t kSweep = 300;

// Every length up to kSweep, and then `longer` ones.
std::vector<std::size_t> sweep_and(std::initializer_list<std::size_t> longer) {
    std::vector<std::size_t> v;
    for (std::size_t n = 1; n <= kSweep; ++n) v.push_back(n);
    v.insert(v.end(), longer);
    return v;
}

struct Scrambler {
    const char *name;
    op::EncryptXORBlock::pointer call;  // all three share the type (stdcall on Windows)
};
std::vector<Scrambler> scramblers() {
    return {{"xor", zt::fn<op::EncryptXORBlock>()},
            {"substitution", zt::fn<op::EncryptSubstitutionBlock>()},
            {"transposition", zt::fn<op::EncryptTranspositionBlock>()}};
}

Bytes equal_pair_pattern(std::size_t n) {  // packs to the worst-case size
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 3 == 0 ? i : i - 1 + (i % 3 == 1));
    return v;
}

TEST(Bounds, NothingIsTouchedForEmptyOrNegativeLengths) {
    // Guarded(0) points at the first byte of an inaccessible page: any read
    // or write through it faults.
    zt::Guarded none(0);
    uint8_t *p = none.data();
    for (int32_t length : {0, -1, INT32_MIN}) {
        EXPECT_EQ(call<op::EncryptXORBlock>(p, length, "key"), 0);
        EXPECT_EQ(call<op::EncryptSubstitutionBlock>(p, length, "key"), 0);
        EXPECT_EQ(call<op::EncryptTranspositionBlock>(p, length, "key"), length == 0 ? 0 : 1);
        EXPECT_EQ(call<op::CRCBlock>(p, length), 0u);
        EXPECT_EQ(call<op::UnPack>(p, p, length), 0);
        // Pack clears targetSize bytes only for a non-empty request.
        EXPECT_EQ(call<op::Pack>(p, p, length, length == 0 ? 100 : 0), length == 0 ? 0 : -1);
    }
    // A stream of empty chunks unpacks to nothing, so the target may be null.
    const uint8_t empty_chunks[] = {0x00, 0x80, 0x55, 0x80, 0x00};
    EXPECT_EQ(call<op::UnPack>(nullptr, empty_chunks, 5), 0);
    // An empty key changes nothing, so the XOR scramblers need not read the buffer.
    EXPECT_EQ(call<op::EncryptXORBlock>(p, 0, ""), 0);
    EXPECT_EQ(call<op::EncryptSubstitutionBlock>(p, 0, ""), 0);
}

TEST(Bounds, KeysAreReadUpToTheirTerminatorOnly) {
    std::mt19937 rng(21);
    // Short buffers too: the key stream of a buffer within one period is
    // read from the key in 16-byte pieces, up to its last byte where the
    // key is as long as the buffer (64 'q's: period 1601).
    const std::string keys[] = {"", "k", "secret", std::string(63, 'q'), std::string(64, 'q'),
                                std::string(300, '\xfe')};
    for (const auto &[name, call] : scramblers())
        for (Align align : kAligns)
            for (const std::string &key : keys)
                for (int32_t n : {64, 200, 777}) {
                    const zt::Guarded guarded_key = zt::guarded_key(key, align);
                    const Bytes original = zt::random_bytes(rng, static_cast<std::size_t>(n));
                    Bytes expected = original, actual = original;
                    ASSERT_EQ(call(expected.data(), n, key.c_str()), 0);
                    ASSERT_EQ(call(actual.data(), n, guarded_key.c_str()), 0) << name;
                    ASSERT_EQ(actual, expected) << name << " key length " << key.size() << " length " << n;
                }
}

TEST(Bounds, ScramblersAtEveryLength) {
    // Every length with one key; a few lengths around the vector and strip
    // sizes, and longer than a key stream, with keys of several lengths and
    // block sizes (1, 6 and 2 bytes; blocks of 4, 5, 17 and 3).
    const std::vector<std::size_t> chosen = {1, 2, 3, 16, 17, 31, 64, 100, 4096, 5000};
    std::mt19937 rng(22);
    for (const auto &[name, call] : scramblers())
        for (Align align : kAligns)
            for (std::size_t n : sweep_and({4096, 5000})) {
                std::vector<const char *> keys = {n % 2 ? "odd key" : "ab"};
                if (std::find(chosen.begin(), chosen.end(), n) != chosen.end())
                    keys = {"k", "secret", "\x0e", "ab"};
                for (const char *key : keys) {
                    const Bytes original = zt::random_bytes(rng, n);
                    Bytes expected = original;
                    call(expected.data(), static_cast<int32_t>(n), key);
                    zt::Guarded buf(original, align);
                    ASSERT_EQ(call(buf.data(), static_cast<int32_t>(n), key), 0) << name << " " << n;
                    ASSERT_EQ(buf.bytes(), expected) << name << " " << n << " key " << key;
                }
            }
}

TEST(Bounds, ChecksumAtEveryLength) {
    std::mt19937 rng(23);
    for (Align align : kAligns)
        for (std::size_t n : sweep_and({4096, 10000})) {
            const Bytes data = zt::random_bytes(rng, n);
            const zt::Guarded in(data, align, Access::ReadOnly);
            ASSERT_EQ(call<op::CRCBlock>(in.data(), static_cast<int32_t>(n)), zt::ref::crc16_bitwise(data.data(), n))
                << n;
        }
}

TEST(Bounds, EncodingAtBothEdges) {
    for (Align align : kAligns) {
        const zt::Guarded three(Bytes{'C', 'a', 't'}, align, Access::ReadOnly);
        const zt::Guarded four(Bytes{'0', 'V', '%', 'T'}, align, Access::ReadOnly);
        zt::Guarded chars(4, align), bytes(3, align);
        EXPECT_EQ(call<op::Binary3toASCII4>(three.data(), chars.data()), 0);
        EXPECT_EQ(std::memcmp(chars.data(), "0V%T", 4), 0);
        EXPECT_EQ(call<op::ASCII4toBinary3>(four.data(), bytes.data()), 0);
        EXPECT_EQ(std::memcmp(bytes.data(), "Cat", 3), 0);
    }
}

TEST(Bounds, PackAndUnPackAtEveryLength) {
    // Random bytes, runs of up to 140, 3 and 200 bytes, and the pattern that
    // packs to the bound; with exact targets and the stream read-only.
    std::mt19937 rng(24);
    for (Align align : kAligns)
        for (std::size_t n : sweep_and({1000, 5000})) {
            for (int kind = 0; kind < 5; ++kind) {
                const Bytes data = kind == 0   ? zt::random_bytes(rng, n)
                                   : kind == 1 ? zt::runs(rng, n, 140, 2)
                                   : kind == 2 ? zt::runs(rng, n, 3, 2)
                                   : kind == 3 ? zt::runs(rng, n, 200, 2)
                                               : equal_pair_pattern(n);
                const int32_t len = static_cast<int32_t>(n);
                const Bytes packed = zt::ref::pack(data);
                const int32_t last = static_cast<int32_t>(packed.size()) - 1;
                if (kind == 4) {
                    ASSERT_EQ(packed.size(), static_cast<std::size_t>(ZORVEK_PACK_BOUND(len))) << n;
                }

                const zt::Guarded src(data, align, Access::ReadOnly);
                zt::Guarded dst(packed.size(), align);
                ASSERT_EQ(call<op::Pack>(src.data(), dst.data(), len, static_cast<int32_t>(packed.size())), last)
                    << "kind " << kind << " length " << n;
                ASSERT_EQ(dst.bytes(), packed) << "kind " << kind << " length " << n;

                const zt::Guarded stream(packed, align, Access::ReadOnly);
                for (int32_t packed_length : {last, last + 1}) {
                    zt::Guarded out(n, align);
                    ASSERT_EQ(call<op::UnPack>(out.data(), stream.data(), packed_length), 0);
                    ASSERT_EQ(out.bytes(), data) << "kind " << kind << " length " << n;
                }
            }
        }
}

TEST(Bounds, UnPackReadsTheLastChunkInFullAndNoFurther) {
    // Streams whose last chunk ends at the guard page while packedLength
    // covers only its control byte; empty chunks at either edge.
    struct Case {
        Bytes stream;
        int32_t packed_length;
        Bytes unpacked;
    };
    const Case cases[] = {
        {{0x03, 'A', 'B', 'C'}, 1, {'A', 'B', 'C'}},
        {{0x01, 'A', 0x85, 'z'}, 3, {'A', 'z', 'z', 'z', 'z', 'z'}},
        {{0x00}, 1, {}},
        {{0x80, 0x55}, 1, {}},
        {{0x00, 0x80, 0x55, 0x02, 'A', 'B'}, 4, {'A', 'B'}},
        {{0xff, 0x00}, 2, Bytes(127, 0)},
        {{0x7f}, 0, {}},  // a packedLength of 0 reads nothing, not even the control byte
    };
    for (Align align : kAligns)
        for (const Case &c : cases) {
            const zt::Guarded src(c.packed_length == 0 ? Bytes{} : c.stream, align, Access::ReadOnly);
            zt::Guarded out(c.unpacked.size(), align);
            ASSERT_EQ(call<op::UnPack>(out.data(), src.data(), c.packed_length), 0);
            ASSERT_TRUE(std::equal(c.unpacked.begin(), c.unpacked.end(), out.data()));
        }
}

}  // namespace
