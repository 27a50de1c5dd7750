// SPDX-License-Identifier: MIT
// The whole-buffer printable encoding, every form (portable, SSSE3, AVX2 and
// the one the loader picks), against the group functions and the tests'
// oracle: many lengths, buffers against guard pages on either side, inputs
// read-only, and every position of a character outside the accepted range.
#include "core.h"
#include "encode/codec.h"

#include "support/guarded.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

namespace core = zorvek::core;
using Bytes = std::vector<std::uint8_t>;
using Align = zt::Guarded::Align;

struct Form {
    const char *name;
    core::EncodeGroupsFn encode;
    core::DecodeGroupsFn decode;
    unsigned needs;  // kCodec* bits
};

const Form kForms[] = {
    {"dispatched", &core::encode_groups, &core::decode_groups, 0},
    {"portable", &core::encode_groups_portable, &core::decode_groups_portable, 0},
    {"ssse3", &core::encode_groups_ssse3, &core::decode_groups_ssse3, zorvek::cpu::kSsse3},
    {"avx2", &core::encode_groups_avx2, &core::decode_groups_avx2, zorvek::cpu::kAvx2},
};

void PrintTo(const Form &f, std::ostream *os) { *os << f.name; }

class Codec : public testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        if ((GetParam().needs & zorvek::cpu::read_features().bits) != GetParam().needs)
            GTEST_SKIP() << "processor lacks the instructions";
    }
};

// Group counts around every vector, unrolled loop and tail size.
std::vector<std::size_t> group_counts() {
    std::vector<std::size_t> v;
    for (std::size_t g = 0; g <= 80; ++g) v.push_back(g);
    for (std::size_t g : {127u, 128u, 129u, 255u, 256u, 1000u, 4097u}) v.push_back(g);
    return v;
}

// A read-only guarded copy of `data`, its start or its end against a guard page.
struct Input {
    zt::Guarded g;
    Input(const Bytes &data, Align align) : g(data.size(), align) {
        if (!data.empty()) std::memcpy(g.data(), data.data(), data.size());
        g.protect_read_only();
    }
};

Bytes oracle_encode(const Bytes &in) {
    Bytes out(in.size() / 3 * 4);
    for (std::size_t g = 0; g < in.size() / 3; ++g) zt::ref::encode_group(&in[3 * g], &out[4 * g]);
    return out;
}

Bytes oracle_decode(const Bytes &in) {
    Bytes out(in.size() / 4 * 3);
    for (std::size_t g = 0; g < in.size() / 4; ++g) zt::ref::decode_group(&in[4 * g], &out[3 * g]);
    return out;
}

std::size_t oracle_first_bad(const Bytes &in) {
    for (std::size_t i = 0; i < in.size(); ++i)
        if (in[i] < 0x20 || in[i] > 0x60) return i;
    return in.size();
}

// Runs a form on a guarded input and a guarded output of exactly the size
// it writes, both edges of each against a page in turn.
Bytes run_encode(const Form &f, const Bytes &in, Align align) {
    const Input src(in, align);
    zt::Guarded dst(in.size() / 3 * 4, align);
    f.encode(src.g.data(), in.size() / 3, dst.data());
    return Bytes(dst.data(), dst.data() + dst.size());
}

Bytes run_decode(const Form &f, const Bytes &in, Align align, std::size_t &bad) {
    const Input src(in, align);
    zt::Guarded dst(in.size() / 4 * 3, align);
    bad = f.decode(src.g.data(), in.size() / 4, dst.data());
    return Bytes(dst.data(), dst.data() + dst.size());
}

TEST_P(Codec, EncodesLikeTheGroupFunction) {
    std::mt19937 rng(7);
    for (std::size_t groups : group_counts()) {
        const Bytes in = zt::random_bytes(rng, 3 * groups);
        const Bytes expected = oracle_encode(in);
        for (Align align : {Align::End, Align::Start})
            ASSERT_EQ(run_encode(GetParam(), in, align), expected) << groups << " groups";
        // The group function of the C interface, group by group.
        Bytes per_group(expected.size());
        for (std::size_t g = 0; g < groups; ++g) core::encode_group(&in[3 * g], &per_group[4 * g]);
        ASSERT_EQ(per_group, expected);
    }
}

TEST_P(Codec, DecodesLikeTheGroupFunctionAndFindsTheFirstBadCharacter) {
    std::mt19937 rng(8);
    for (std::size_t groups : group_counts()) {
        // Accepted characters only, then any bytes at all.
        Bytes in(4 * groups);
        for (auto &c : in) c = static_cast<std::uint8_t>(0x20 + rng() % 0x41);
        for (int pass = 0; pass < 2; ++pass) {
            const Bytes expected = oracle_decode(in);
            for (Align align : {Align::End, Align::Start}) {
                std::size_t bad = 0;
                ASSERT_EQ(run_decode(GetParam(), in, align, bad), expected) << groups << " groups";
                ASSERT_EQ(bad, oracle_first_bad(in)) << groups << " groups";
            }
            in = zt::random_bytes(rng, 4 * groups);
        }
    }
}

TEST_P(Codec, ReportsABadCharacterAtEveryPosition) {
    // Both edges of the accepted range and bytes far from it; 0x20 and 0x60
    // themselves are accepted.  A second bad character later changes nothing.
    const std::uint8_t outside[] = {0x00, 0x1F, 0x61, 0x7F, 0x80, 0xA0, 0xE0, 0xFF};
    for (std::size_t groups : {1u, 3u, 4u, 5u, 8u, 9u, 15u, 33u, 64u}) {
        Bytes valid(4 * groups);
        for (std::size_t i = 0; i < valid.size(); ++i) valid[i] = static_cast<std::uint8_t>(0x20 + (i * 7) % 0x41);
        valid[0] = 0x20;
        valid.back() = 0x60;
        std::size_t bad = 0;
        run_decode(GetParam(), valid, Align::End, bad);
        ASSERT_EQ(bad, valid.size());
        for (std::size_t p = 0; p < valid.size(); ++p) {
            Bytes in = valid;
            in[p] = outside[p % std::size(outside)];
            if (p + 5 < in.size()) in[p + 5] = 0xFF;
            const Bytes out = run_decode(GetParam(), in, p % 2 ? Align::Start : Align::End, bad);
            ASSERT_EQ(bad, p) << groups << " groups";
            ASSERT_EQ(out, oracle_decode(in)) << "every character still decodes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Codec, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form> &i) { return std::string(i.param.name); });

}  // namespace
