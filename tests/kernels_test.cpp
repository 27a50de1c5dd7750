// SPDX-License-Identifier: MIT
// The internal kernels, each form of each (portable and processor-specific),
// against plain byte loops on random inputs of many lengths and alignments,
// in buffers with inaccessible pages on both sides.
#include "core.h"
#include "dispatch.h"

#include "support/guarded.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace core = zorvek::core;
using Bytes = std::vector<std::uint8_t>;
using Align = zt::Guarded::Align;

// Lengths around every vector, chunk and strip size the kernels use.
std::vector<std::size_t> lengths() {
    std::vector<std::size_t> v;
    for (std::size_t n = 0; n <= 300; ++n) v.push_back(n);
    for (std::size_t n : {511u, 512u, 1023u, 1024u, 1025u, 1151u, 1152u, 1153u, 2047u, 4095u,
                          4096u, 4097u, 8191u, 70001u})
        v.push_back(n);
    return v;
}

// Copies `data` into a guarded buffer whose start or end touches a guard page.
struct GuardedCopy {
    zt::Guarded g;
    GuardedCopy(const Bytes &data, Align align) : g(data.size(), align) {
        if (!data.empty()) std::memcpy(g.data(), data.data(), data.size());
    }
    Bytes bytes() const { return Bytes(g.data(), g.data() + g.size()); }
};

bool sse2() { return (zorvek::cpu::read_features().bits & zorvek::cpu::kSse2) != 0; }

#if !defined(ZORVEK_PACK_ONLY)
// ---- CRC --------------------------------------------------------------------

using CrcForm = std::uint32_t (*)(std::uint32_t, const std::uint8_t *, std::size_t) noexcept;

struct CrcCase {
    const char *name;
    CrcForm form;
    bool (*available)();
};

const CrcCase kCrcForms[] = {
    {"dispatched", &core::crc16_update, [] { return true; }},
    {"portable", &core::crc16_update_portable, [] { return true; }},
    {"clmul", &core::crc16_update_clmul, [] { return core::cpu_has_clmul(); }},
    {"vpclmul", &core::crc16_update_vpclmul, [] { return core::cpu_has_vpclmul(); }},
};

void PrintTo(const CrcCase &c, std::ostream *os) { *os << c.name; }

class CrcKernel : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcKernel, MatchesBitwiseOnEveryLengthAndAlignment) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    const CrcForm crc = GetParam().form;
    std::mt19937 rng(11);
    const Bytes data = zt::random_bytes(rng, 80000);
    for (std::size_t n : lengths())
        for (std::size_t offset : {0u, 1u, 3u, 8u, 15u})
            ASSERT_EQ(crc(0, data.data() + offset, n), zt::ref::crc16_bitwise(data.data() + offset, n))
                << n << " at " << offset;
    // Inputs that end and start on a guard page: no read strays outside.
    for (std::size_t n : {1u, 16u, 63u, 64u, 65u, 127u, 4096u, 10007u})
        for (Align align : {Align::End, Align::Start}) {
            GuardedCopy g(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)), align);
            g.g.protect_read_only();
            ASSERT_EQ(crc(0, g.g.data(), n), zt::ref::crc16_bitwise(data.data(), n)) << n;
        }
}

TEST_P(CrcKernel, ContinuesARegisterAcrossPieces) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    const CrcForm crc = GetParam().form;
    std::mt19937 rng(12);
    const Bytes data = zt::random_bytes(rng, 5000);
    const std::uint32_t whole = zt::ref::crc16_bitwise(data.data(), data.size());
    for (int i = 0; i < 200; ++i) {
        const std::size_t cut = rng() % data.size();
        const std::uint32_t head = crc(0, data.data(), cut);
        ASSERT_EQ(crc(head, data.data() + cut, data.size() - cut), whole) << cut;
    }
    // A register with upper bits set goes through the byte-wise steps
    // exactly, as the byte loop would.
    std::uint32_t reg = 0xDEADBEEFu;
    const std::uint32_t got = crc(reg, data.data(), 1000);
    for (std::size_t i = 0; i < 1000; ++i) reg = (reg >> 8) ^ core::CRCTable[(reg ^ data[i]) & 0xFFu];
    EXPECT_EQ(got, reg);
}

INSTANTIATE_TEST_SUITE_P(Forms, CrcKernel, testing::ValuesIn(kCrcForms),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- XOR scramblers -----------------------------------------------------------

using XorForm = void (*)(std::uint8_t *, const std::uint8_t *, std::size_t) noexcept;

struct XorCase {
    const char *name;
    XorForm form;
    bool (*available)();
};
void PrintTo(const XorCase &c, std::ostream *os) { *os << c.name; }

const XorCase kXorForms[] = {
    {"dispatched", &core::xor_bytes, [] { return true; }},
    {"portable", &core::xor_bytes_portable, [] { return true; }},
    {"avx2", &core::xor_bytes_avx2, [] { return core::cpu_has_avx2(); }},
};

class XorBytesKernel : public testing::TestWithParam<XorCase> {};

TEST_P(XorBytesKernel, EveryLengthAndAlignment) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    std::mt19937 rng(20);
    const Bytes source = zt::random_bytes(rng, 70100);
    for (std::size_t n : lengths())
        for (std::size_t offset : {0u, 5u}) {
            const Bytes input = zt::random_bytes(rng, n);
            Bytes want = input;
            for (std::size_t j = 0; j < n; ++j) want[j] ^= source[offset + j];
            GuardedCopy g(input, n % 2 ? Align::End : Align::Start);
            GetParam().form(g.g.data(), source.data() + offset, n);
            ASSERT_EQ(g.bytes(), want) << n << " at " << offset;
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, XorBytesKernel, testing::ValuesIn(kXorForms),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(XorKernel, PatternOfAnyPeriodAndPhase) {
    std::mt19937 rng(21);
    const std::size_t periods[] = {1, 2, 3, 7, 15, 16, 17, 63, 64, 65, 97, 255, 511, 1000, 1023, 1024, 1025, 4096, 5000};
    for (std::size_t period : periods) {
        const Bytes pattern = zt::random_bytes(rng, period);
        for (std::size_t n : lengths()) {
            if (n > 300 && rng() % 3 != 0) continue;
            const std::size_t phase = rng() % period;
            const Bytes input = zt::random_bytes(rng, n);
            Bytes want = input;
            for (std::size_t j = 0; j < n; ++j) want[j] ^= pattern[(phase + j) % period];
            GuardedCopy g(input, n % 2 ? Align::End : Align::Start);
            core::xor_pattern(g.g.data(), n, pattern.data(), period, phase);
            ASSERT_EQ(g.bytes(), want) << "period " << period << " phase " << phase << " length " << n;
        }
    }
}

using StreamForm = void (*)(std::uint8_t *, std::size_t, const std::uint8_t *, core::KeyInfo) noexcept;

TEST(XorKernel, StreamMatchesTheAccumulatorLoop) {
    const StreamForm forms[] = {&core::build_stream, &core::build_stream_portable,
                                sse2() ? &core::build_stream_sse2 : &core::build_stream_portable};
    std::mt19937 rng(22);
    for (std::size_t key_length : {1u, 2u, 5u, 16u, 17u, 31u, 100u}) {
        std::string key;
        for (std::size_t i = 0; i < key_length; ++i) key.push_back(static_cast<char>(1 + rng() % 255));
        const auto *k = reinterpret_cast<const std::uint8_t *>(key.data());
        const core::KeyInfo info = core::measure_key(key.c_str());
        for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 64u, 65u, 333u, 4096u}) {
            Bytes want(count);
            std::uint8_t a = static_cast<std::uint8_t>(info.sum);
            for (std::size_t j = 0; j < count; ++j) {
                a = static_cast<std::uint8_t>(a + k[j % key_length]);
                want[j] = static_cast<std::uint8_t>(k[j % key_length] ^ a);
            }
            for (StreamForm form : forms) {
                GuardedCopy g(Bytes(count, 0xEE), Align::End);
                form(g.g.data(), count, k, info);
                ASSERT_EQ(g.bytes(), want) << "key length " << key_length << " count " << count;
            }
        }
    }
}

// ---- block reversal -----------------------------------------------------------

using ReverseForm = void (*)(std::uint8_t *, std::size_t, unsigned) noexcept;

struct ReverseCase {
    const char *name;
    ReverseForm form;
    bool (*available)();
};

const ReverseCase kReverseForms[] = {
    {"dispatched", &core::reverse_blocks, [] { return true; }},
    {"portable", &core::reverse_blocks_portable, [] { return true; }},
    {"ssse3", &core::reverse_blocks_ssse3, [] { return core::cpu_has_ssse3(); }},
};

void PrintTo(const ReverseCase &c, std::ostream *os) { *os << c.name; }

class ReverseKernel : public testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseKernel, EveryBlockSizeLengthAndAlignment) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    std::mt19937 rng(31);
    for (unsigned block = 2; block <= 17; ++block)
        for (std::size_t n : lengths()) {
            if (n > 300 && rng() % 2 != 0) continue;
            const Bytes input = zt::random_bytes(rng, n);
            Bytes want = input;
            for (std::size_t at = 0; at < n; at += block)
                std::reverse(want.begin() + static_cast<std::ptrdiff_t>(at),
                             want.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + block, n)));
            GuardedCopy g(input, (n + block) % 2 ? Align::End : Align::Start);
            GetParam().form(g.g.data(), n, block);
            ASSERT_EQ(g.bytes(), want) << "block " << block << " length " << n;
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, ReverseKernel, testing::ValuesIn(kReverseForms),
                         [](const auto &p) { return std::string(p.param.name); });

#endif  // ZORVEK_PACK_ONLY

// ---- packing ------------------------------------------------------------------

// Input shapes that meet every path: no pairs, pairs everywhere, short and
// long runs, text.
Bytes shaped(std::mt19937 &rng, int kind, std::size_t n) {
    switch (kind) {
        case 0: return zt::random_bytes(rng, n);
        case 1: return zt::runs(rng, n, 4, 3);
        case 2: return zt::runs(rng, n, 300, 4);
        case 3: return zt::runs(rng, n, 40, 200);
        default: {
            static const char text[] = "the quick brown fox  jumps over the lazy dog, all ooo   well\n";
            Bytes v(n);
            for (auto &b : v) b = static_cast<std::uint8_t>(text[rng() % (sizeof text - 1)]);
            return v;
        }
    }
}

struct PackCase {
    const char *name;
    core::PackFn pack;
    core::UnpackFn unpack;
    bool (*available)();
};

const PackCase kPackForms[] = {
    {"dispatched", &core::pack, &core::unpack_unchecked, [] { return true; }},
    {"portable", &core::pack_portable, &core::unpack_unchecked_portable, [] { return true; }},
    {"sse2", &core::pack_sse2, &core::unpack_unchecked_sse2, &sse2},
};

void PrintTo(const PackCase &c, std::ostream *os) { *os << c.name; }

class PackKernel : public testing::TestWithParam<PackCase> {
  protected:
    void SetUp() override {
        if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    }
};

TEST_P(PackKernel, SameChunksAsTheRulesAndNothingOutside) {
    std::mt19937 rng(41);
    for (int kind = 0; kind < 5; ++kind)
        for (std::size_t n : lengths()) {
            if (n > 300 && rng() % 2 != 0) continue;
            if (n == 0) continue;
            const Bytes input = shaped(rng, kind, n);
            const Bytes want = zt::ref::pack(input);
            // The target holds exactly the packed size: every store must
            // stay inside what is finally written.
            GuardedCopy in(input, Align::End);
            in.g.protect_read_only();
            zt::Guarded out(want.size(), Align::End);
            ASSERT_EQ(GetParam().pack(in.g.data(), n, out.data()), want.size()) << "kind " << kind << " length " << n;
            ASSERT_EQ(Bytes(out.data(), out.data() + want.size()), want) << "kind " << kind << " length " << n;

            GuardedCopy packed(want, Align::End);
            packed.g.protect_read_only();
            zt::Guarded back(n, n % 2 ? Align::End : Align::Start);
            ASSERT_EQ(GetParam().unpack(back.data(), packed.g.data(), want.size()), n);
            ASSERT_EQ(Bytes(back.data(), back.data() + n), input) << "kind " << kind << " length " << n;
        }
}

TEST_P(PackKernel, UnpacksEveryChunkLength) {
    // Runs and literals of every count 0..127 (Pack never writes 0 nor a
    // run of 1, but UnPack takes them), each unpacked into an exact target.
    std::mt19937 rng(42);
    for (unsigned count = 0; count <= 127; ++count)
        for (bool run : {false, true}) {
            const Bytes data = zt::random_bytes(rng, count);
            Bytes packed{static_cast<std::uint8_t>((run ? 0x80u : 0u) | count)};
            Bytes want;
            if (run) {
                packed.push_back(0x5A);
                want.assign(count, 0x5A);
            } else {
                packed.insert(packed.end(), data.begin(), data.end());
                want = data;
            }
            GuardedCopy src(packed, Align::End);
            zt::Guarded out(count, Align::End);
            ASSERT_EQ(GetParam().unpack(out.data(), src.g.data(), packed.size()), count);
            ASSERT_EQ(Bytes(out.data(), out.data() + count), want) << count << (run ? " run" : " literal");
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, PackKernel, testing::ValuesIn(kPackForms),
                         [](const auto &p) { return std::string(p.param.name); });

#if !defined(ZORVEK_PACK_ONLY)
// ---- choosing the form ----------------------------------------------------------

// What each selector picks for the processors the forms are made for: the
// loader's resolvers and the DLL's calls ask the same selectors, so this is
// what runs on each of them.
TEST(Selectors, PickTheFormEachProcessorCanRun) {
    using namespace zorvek::cpu;
    namespace sel = core::selector;
    const unsigned ssse3 = kSse2 | kSsse3;
    const unsigned westmere = ssse3 | kSse41 | kPclmul;  // PCLMUL, no AVX2
    const unsigned haswell = westmere | kAvx2;           // AVX2, no VPCLMULQDQ
    const unsigned everything = haswell | kVpclmul;
    struct Row {
        const char *processor;
        unsigned bits;
        core::CrcFn crc;
        core::XorBytesFn xor_bytes;
        core::ReverseFn reverse;
        core::EncodeGroupsFn encode;
        core::DecodeGroupsFn decode;
        bool sse2;  // packer, unpacker and key stream
    };
    const Row rows[] = {
        {"none", 0, &core::crc16_update_portable, &core::xor_bytes_portable, &core::reverse_blocks_portable,
         &core::encode_groups_portable, &core::decode_groups_portable, false},
        {"SSE2 only", kSse2, &core::crc16_update_portable, &core::xor_bytes_portable,
         &core::reverse_blocks_portable, &core::encode_groups_portable, &core::decode_groups_portable, true},
        {"SSSE3", ssse3, &core::crc16_update_portable, &core::xor_bytes_portable, &core::reverse_blocks_ssse3,
         &core::encode_groups_ssse3, &core::decode_groups_ssse3, true},
        {"PCLMUL without AVX2", westmere, &core::crc16_update_clmul, &core::xor_bytes_portable,
         &core::reverse_blocks_ssse3, &core::encode_groups_ssse3, &core::decode_groups_ssse3, true},
        {"PCLMUL without SSE4.1", ssse3 | kPclmul, &core::crc16_update_portable, &core::xor_bytes_portable,
         &core::reverse_blocks_ssse3, &core::encode_groups_ssse3, &core::decode_groups_ssse3, true},
        {"AVX2 without VPCLMULQDQ", haswell, &core::crc16_update_clmul, &core::xor_bytes_avx2,
         &core::reverse_blocks_ssse3, &core::encode_groups_avx2, &core::decode_groups_avx2, true},
        {"VPCLMULQDQ without AVX2 state", westmere | kVpclmul, &core::crc16_update_clmul,
         &core::xor_bytes_portable, &core::reverse_blocks_ssse3, &core::encode_groups_ssse3,
         &core::decode_groups_ssse3, true},
        {"everything", everything, &core::crc16_update_vpclmul, &core::xor_bytes_avx2,
         &core::reverse_blocks_ssse3, &core::encode_groups_avx2, &core::decode_groups_avx2, true},
    };
    for (const Row &r : rows) {
        const Features f{r.bits};
        SCOPED_TRACE(r.processor);
        EXPECT_EQ(sel::crc16(f), r.crc);
        EXPECT_EQ(sel::xor_bytes(f), r.xor_bytes);
        EXPECT_EQ(sel::reverse_blocks(f), r.reverse);
        EXPECT_EQ(sel::encode_groups(f), r.encode);
        EXPECT_EQ(sel::decode_groups(f), r.decode);
        EXPECT_EQ(sel::pack(f), r.sse2 ? &core::pack_sse2 : &core::pack_portable);
        EXPECT_EQ(sel::unpack(f), r.sse2 ? &core::unpack_unchecked_sse2 : &core::unpack_unchecked_portable);
        EXPECT_EQ(sel::build_stream(f), r.sse2 ? &core::build_stream_sse2 : &core::build_stream_portable);
    }
}

// The two ways of reading the features agree: the loader's (cpuid) and the
// language runtime's model, which the DLL's calls use.
TEST(Selectors, CpuidAndTheRuntimesModelAgree) {
    EXPECT_EQ(zorvek::cpu::read_features().bits, zorvek::cpu::runtime_features().bits);
}
#endif

}  // namespace
