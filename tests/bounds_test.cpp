// SPDX-License-Identifier: MIT
// Memory bounds of every operation: buffers and keys that end at an
// inaccessible page or start right after one, every length up to a few
// hundred bytes (the tails of wide loops), and calls that must touch nothing
// at all.  Each family's own tests check a few chosen lengths; this suite
// sweeps the rest.  Results are compared with the same call on ordinary
// memory, whose correctness the family tests establish.
#include "support/guarded.h"
#include "support/module.h"
#include "support/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace op = zt::op;
using zt::call;
using Bytes = std::vector<uint8_t>;
using Align = zt::Guarded::Align;

constexpr Align kAligns[] = {Align::End, Align::Start};
constexpr std::size_t kSweep = 300;

// A guarded copy of `bytes`, read-only when `read_only`.
struct GuardedCopy {
    zt::Guarded g;
    GuardedCopy(const Bytes &bytes, Align align, bool read_only = true) : g(bytes.size(), align) {
        if (!bytes.empty()) std::memcpy(g.data(), bytes.data(), bytes.size());
        if (read_only) g.protect_read_only();
    }
    uint8_t *data() const { return g.data(); }
};

// A NUL-terminated key whose terminator is the last byte before a guard page
// (Align::End) or whose first byte follows one (Align::Start).
struct GuardedKey {
    zt::Guarded g;
    GuardedKey(const std::string &key, Align align) : g(key.size() + 1, align) {
        std::memcpy(g.data(), key.c_str(), key.size() + 1);
        g.protect_read_only();
    }
    const char *c_str() const { return reinterpret_cast<const char *>(g.data()); }
};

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
    const std::string keys[] = {"", "k", "secret", std::string(63, 'q'), std::string(300, '\xfe')};
    for (const auto &[name, call] : scramblers())
        for (Align align : kAligns)
            for (const std::string &key : keys) {
                const GuardedKey guarded_key(key, align);
                const Bytes original = zt::random_bytes(rng, 777);
                Bytes expected = original, actual = original;
                ASSERT_EQ(call(expected.data(), 777, key.c_str()), 0);
                ASSERT_EQ(call(actual.data(), 777, guarded_key.c_str()), 0) << name;
                ASSERT_EQ(actual, expected) << name << " key length " << key.size();
            }
}

TEST(Bounds, ScramblersAtEveryLength) {
    std::mt19937 rng(22);
    for (const auto &[name, call] : scramblers())
        for (Align align : kAligns)
            for (std::size_t n = 1; n <= kSweep; ++n) {
                const char *key = n % 2 ? "odd key" : "ab";
                const Bytes original = zt::random_bytes(rng, n);
                Bytes expected = original;
                call(expected.data(), static_cast<int32_t>(n), key);
                GuardedCopy buf(original, align, false);
                ASSERT_EQ(call(buf.data(), static_cast<int32_t>(n), key), 0) << name << " " << n;
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buf.data())) << name << " " << n;
            }
}

TEST(Bounds, ChecksumAtEveryLength) {
    std::mt19937 rng(23);
    for (Align align : kAligns)
        for (std::size_t n = 1; n <= kSweep; ++n) {
            const Bytes data = zt::random_bytes(rng, n);
            const GuardedCopy in(data, align);
            ASSERT_EQ(call<op::CRCBlock>(in.data(), static_cast<int32_t>(n)),
                      call<op::CRCBlock>(data.data(), static_cast<int32_t>(n)))
                << n;
        }
}

TEST(Bounds, EncodingAtBothEdges) {
    for (Align align : kAligns) {
        const GuardedCopy three({'C', 'a', 't'}, align), four({'0', 'V', '%', 'T'}, align);
        zt::Guarded chars(4, align), bytes(3, align);
        EXPECT_EQ(call<op::Binary3toASCII4>(three.data(), chars.data()), 0);
        EXPECT_EQ(std::memcmp(chars.data(), "0V%T", 4), 0);
        EXPECT_EQ(call<op::ASCII4toBinary3>(four.data(), bytes.data()), 0);
        EXPECT_EQ(std::memcmp(bytes.data(), "Cat", 3), 0);
    }
}

TEST(Bounds, PackAndUnPackAtEveryLength) {
    std::mt19937 rng(24);
    for (Align align : kAligns)
        for (std::size_t n = 1; n <= kSweep; ++n) {
            for (int kind = 0; kind < 3; ++kind) {
                const Bytes data = kind == 0 ? zt::random_bytes(rng, n)
                                   : kind == 1 ? zt::runs(rng, n, 140, 2)
                                               : equal_pair_pattern(n);
                const int32_t len = static_cast<int32_t>(n);
                // The expected stream, from ordinary memory.
                Bytes packed(ZORVEK_PACK_BOUND(len));
                const int32_t last = call<op::Pack>(data.data(), packed.data(), len, 0);
                packed.resize(static_cast<std::size_t>(last) + 1);
                if (kind == 2) {
                    ASSERT_EQ(packed.size(), static_cast<std::size_t>(ZORVEK_PACK_BOUND(len))) << n;
                }

                const GuardedCopy src(data, align);
                zt::Guarded dst(packed.size(), align);
                ASSERT_EQ(call<op::Pack>(src.data(), dst.data(), len, static_cast<int32_t>(packed.size())), last);
                ASSERT_TRUE(std::equal(packed.begin(), packed.end(), dst.data())) << n;

                const GuardedCopy stream(packed, align);
                for (int32_t packed_length : {last, last + 1}) {
                    zt::Guarded out(n, align);
                    ASSERT_EQ(call<op::UnPack>(out.data(), stream.data(), packed_length), 0);
                    ASSERT_TRUE(std::equal(data.begin(), data.end(), out.data())) << n;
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
            const GuardedCopy src(c.packed_length == 0 ? Bytes{} : c.stream, align);
            zt::Guarded out(c.unpacked.size(), align);
            ASSERT_EQ(call<op::UnPack>(out.data(), src.data(), c.packed_length), 0);
            ASSERT_TRUE(std::equal(c.unpacked.begin(), c.unpacked.end(), out.data()));
        }
}

}  // namespace
