// SPDX-License-Identifier: MIT
// The internal kernels, each form of each (portable and processor-specific),
// against plain byte loops on random inputs of many lengths and alignments,
// in buffers with inaccessible pages on both sides.
#include "core.h"
#include "dispatch.h"

#include "support/guarded.h"
#include "support/lengths.h"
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

bool sse2() { return (zorvek::cpu::read_features().bits & zorvek::cpu::kSse2) != 0; }

// ---- CRC --------------------------------------------------------------------

using CrcForm = std::uint32_t (*)(std::uint32_t, const std::uint8_t *, std::size_t) noexcept;

// One form of the CRC kernel as a test parameter. `available` is asked when a test runs, and
// `form` must not be called unless it returns true, since the processor would meet instructions it
// does not have.
struct CrcCase {
    const char *name;
    CrcForm form;
    bool (*available)();
};

// The dispatched and portable rows run on every processor; the others ask for their own
// instructions first. A new form is covered by all the CrcKernel tests once it has a row here.
const CrcCase kCrcForms[] = {
    {"dispatched", &core::crc16_update, [] { return true; }},
    {"portable", &core::crc16_update_portable, [] { return true; }},
    {"clmul", &core::crc16_update_clmul, [] { return core::cpu_has_clmul(); }},
    {"vpclmul", &core::crc16_update_vpclmul, [] { return core::cpu_has_vpclmul(); }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CrcCase; without it a failure would print the struct's raw bytes.
void PrintTo(const CrcCase &c, std::ostream *os) { *os << c.name; }

class CrcKernel : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcKernel, MatchesBitwiseOnEveryLengthAndAlignment) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    const CrcForm crc = GetParam().form;
    std::mt19937 rng(11);
    // Must hold the longest length from kernel_lengths() plus the largest offset, 15, or the reads
    // below would run past the vector.
    const Bytes data = zt::random_bytes(rng, 80000);
    for (std::size_t n : zt::kernel_lengths())
        for (std::size_t offset : {0u, 1u, 3u, 8u, 15u})
            ASSERT_EQ(crc(0, data.data() + offset, n), zt::ref::crc16_bitwise(data.data() + offset, n))
                << n << " at " << offset;
    // Inputs that end and start on a guard page: no read strays outside.
    for (std::size_t n : {1u, 16u, 63u, 64u, 65u, 127u, 4096u, 10007u})
        for (Align align : {Align::End, Align::Start}) {
            // A copy of the first n bytes in pages of its own, so the reference can read the same
            // bytes from `data`. Read-only access makes a stray write by the kernel fault too.
            const zt::Guarded g(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)), align,
                                zt::Guarded::Access::ReadOnly);
            ASSERT_EQ(crc(0, g.data(), n), zt::ref::crc16_bitwise(data.data(), n)) << n;
        }
}

TEST_P(CrcKernel, ContinuesARegisterAcrossPieces) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    const CrcForm crc = GetParam().form;
    std::mt19937 rng(12);
    const Bytes data = zt::random_bytes(rng, 5000);
    const std::uint32_t whole = zt::ref::crc16_bitwise(data.data(), data.size());
    for (int i = 0; i < 200; ++i) {
        // The cut lies between 0 and 4999, so the first piece can be empty but the second cannot.
        // An empty piece must return the register it was given, here 0.
        const std::size_t cut = rng() % data.size();
        const std::uint32_t head = crc(0, data.data(), cut);
        // The register from the first piece goes in unchanged as the start of the second: no final
        // step lies between them that would have to be undone.
        ASSERT_EQ(crc(head, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

// The long-message paths work on a grid of 16- or 32-byte addresses, with a
// first piece of 1 to 32 bytes and blocks of 15 pieces: every start address
// modulo 64, with lengths that end a block, a piece or neither, from a
// register other than 0 (the one-byte first piece takes it apart).
TEST_P(CrcKernel, EveryStartAddressAndBlockPhaseFromAnyRegister) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    const CrcForm crc = GetParam().form;
    std::mt19937 rng(13);
    const Bytes data = zt::random_bytes(rng, 9000);
    // Aligned to 64, so that `offset` is the start address modulo 64. The 64 spare bytes leave
    // room for the whole message at offset 63.
    alignas(64) static std::uint8_t buffer[9000 + 64];
    for (std::size_t offset = 0; offset < 64; ++offset) {
        std::memcpy(buffer + offset, data.data(), data.size());
        for (std::size_t n : {512u, 513u, 527u, 1023u, 1024u, 1057u, 1500u, 3600u, 3601u, 4096u, 7231u, 8999u}) {
            const std::uint32_t reg = rng() & 0xFFFFu;
            // The portable form serves as reference because the bitwise one is given no starting
            // register; the tests above tie the two together from register 0. It reads the
            // unshifted copy, so its result does not depend on the offset.
            ASSERT_EQ(crc(reg, buffer + offset, n), core::crc16_update_portable(reg, data.data(), n))
                << n << " at " << offset << " from " << reg;
        }
    }
}

// Makes one run of each CrcKernel test for each row, named after it, as in
// Forms/CrcKernel.ContinuesARegisterAcrossPieces/clmul. The names must be unique and made of
// letters, digits and underscores.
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
    for (std::size_t n : zt::kernel_lengths())
        for (std::size_t offset : {0u, 5u}) {
            const Bytes input = zt::random_bytes(rng, n);
            Bytes want = input;
            for (std::size_t j = 0; j < n; ++j) want[j] ^= source[offset + j];
            // Odd lengths end at the upper guard page and even ones start at the lower, so over
            // the lengths a stray access on either side faults. Only the target is guarded; the
            // source is an ordinary vector.
            zt::Guarded g(input, n % 2 ? Align::End : Align::Start);
            GetParam().form(g.data(), source.data() + offset, n);
            ASSERT_EQ(g.bytes(), want) << n << " at " << offset;
        }
}

INSTANTIATE_TEST_SUITE_P(Forms, XorBytesKernel, testing::ValuesIn(kXorForms),
                         [](const auto &p) { return std::string(p.param.name); });

using XorPatternForm = void (*)(std::uint8_t *, std::size_t, const std::uint8_t *, std::size_t,
                                std::size_t) noexcept;

// The form takes the target and its length, then the pattern, its period and the phase, which is
// the index in the pattern that belongs to the first byte.
struct XorPatternCase {
    const char *name;
    XorPatternForm form;
    bool (*available)();
};
void PrintTo(const XorPatternCase &c, std::ostream *os) { *os << c.name; }

const XorPatternCase kXorPatternForms[] = {
    {"dispatched", &core::xor_pattern, [] { return true; }},
    {"portable", &core::xor_pattern_portable, [] { return true; }},
    {"avx2", &core::xor_pattern_avx2, [] { return core::cpu_has_avx2(); }},
};

class XorPatternKernel : public testing::TestWithParam<XorPatternCase> {};

TEST_P(XorPatternKernel, PatternOfAnyPeriodAndPhase) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    std::mt19937 rng(21);
    const std::size_t periods[] = {1,   2,   3,    7,    15,   16,   17,   63,   64,  65,
                                   97,  255, 256,  511,  777,  1000, 1023, 1024, 1025, 4096, 5000};
    for (std::size_t period : periods) {
        const Bytes pattern = zt::random_bytes(rng, period);
        std::vector<std::size_t> lengths = zt::kernel_lengths();
        // Where the rest after the first period reaches 16 KiB (the strip of
        // whole periods starts to pay for periods of 256 bytes or more).
        for (std::size_t rest : {16383u, 16384u, 16385u}) lengths.push_back(period + rest);
        for (std::size_t n : lengths) {
            // True for the three lengths added above. They run for every period and at phase 0,
            // since another phase would end the first pass through the pattern early and move the
            // rest off the boundary: period 256 with length 16640 leaves exactly 16384.
            const bool long_rest = n >= period + 16383 && n <= period + 16385;
            // Of the other lengths above 300 about one in three is kept. The generator is seeded
            // with a constant, so the choice is the same in each run.
            if (n > 300 && !long_rest && rng() % 3 != 0) continue;
            const std::size_t phase = long_rest ? 0 : rng() % period;
            const Bytes input = zt::random_bytes(rng, n);
            Bytes want = input;
            // With period 3 and phase 2 the pattern bytes used are 2, 0, 1, 2 and so on. The phase
            // is below the period by the modulo above.
            for (std::size_t j = 0; j < n; ++j) want[j] ^= pattern[(phase + j) % period];
            zt::Guarded g(input, n % 2 ? Align::End : Align::Start);
            GetParam().form(g.data(), n, pattern.data(), period, phase);
            ASSERT_EQ(g.bytes(), want) << "period " << period << " phase " << phase << " length " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, XorPatternKernel, testing::ValuesIn(kXorPatternForms),
                         [](const auto &p) { return std::string(p.param.name); });

using StreamForm = void (*)(std::uint8_t *, std::size_t, const std::uint8_t *, core::KeyInfo) noexcept;

TEST(XorKernel, StreamMatchesTheAccumulatorLoop) {
    // Without SSE2 the last slot repeats the portable form instead of skipping, as one test covers
    // all the forms here.
    const StreamForm forms[] = {&core::build_stream, &core::build_stream_portable,
                                sse2() ? &core::build_stream_sse2 : &core::build_stream_portable};
    const StreamForm xor_forms[] = {&core::xor_stream, &core::xor_stream_portable,
                                    sse2() ? &core::xor_stream_sse2 : &core::xor_stream_portable};
    std::mt19937 rng(22);
    for (std::size_t key_length : {1u, 2u, 5u, 16u, 17u, 31u, 100u}) {
        std::string key;
        // Key bytes run from 1 to 255: measure_key() is given a C string, and a zero byte would
        // end the key before key_length.
        for (std::size_t i = 0; i < key_length; ++i) key.push_back(static_cast<char>(1 + rng() % 255));
        const auto *k = reinterpret_cast<const std::uint8_t *>(key.data());
        const core::KeyInfo info = core::measure_key(key.c_str());
        for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 257u, 333u, 4096u}) {
            Bytes want(count);
            std::uint8_t a = static_cast<std::uint8_t>(info.sum);
            for (std::size_t j = 0; j < count; ++j) {
                // The accumulator takes in the key byte before it is used and wraps at 256. With a
                // at 10 and a key byte of 5, a becomes 15 and the stream byte is 5 ^ 15 = 10.
                a = static_cast<std::uint8_t>(a + k[j % key_length]);
                want[j] = static_cast<std::uint8_t>(k[j % key_length] ^ a);
            }
            for (StreamForm form : forms) {
                // The filling makes a byte that the form leaves unwritten show as a difference,
                // save where the stream itself holds 0xEE. The target ends at the guard page, so a
                // store rounded up to a whole vector faults.
                zt::Guarded g(Bytes(count, 0xEE), Align::End);
                form(g.data(), count, k, info);
                ASSERT_EQ(g.bytes(), want) << "key length " << key_length << " count " << count;
            }
            // The same stream laid over a buffer with XOR, never stored.
            const Bytes input = zt::random_bytes(rng, count);
            Bytes over = input;
            for (std::size_t j = 0; j < count; ++j) over[j] ^= want[j];
            for (StreamForm form : xor_forms) {
                zt::Guarded g(input, count % 2 ? Align::End : Align::Start);
                form(g.data(), count, k, info);
                ASSERT_EQ(g.bytes(), over) << "xor, key length " << key_length << " count " << count;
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
    {"avx2", &core::reverse_blocks_avx2, [] { return core::cpu_has_avx2(); }},
};

void PrintTo(const ReverseCase &c, std::ostream *os) { *os << c.name; }

// The first n bytes of `bytes` with their blocks reversed, the rest as they are.
Bytes reversed_blocks(Bytes bytes, std::size_t n, unsigned block) {
    // The last block may be short and is reversed within n: for n = 7 and blocks of 3, bytes
    // 1234567 become 3216547.
    for (std::size_t at = 0; at < n; at += block)
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + block, n)));
    return bytes;
}

class ReverseKernel : public testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseKernel, EveryBlockSizeLengthAndAlignment) {
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    std::mt19937 rng(31);
    for (unsigned block = 2; block <= 17; ++block)
        for (std::size_t n : zt::kernel_lengths()) {
            if (n > 300 && rng() % 2 != 0) continue;
            const Bytes input = zt::random_bytes(rng, n);
            const Bytes want = reversed_blocks(input, n, block);
            // The side depends on length and block size together, so each length up to 300 is
            // tried against both guard pages.
            zt::Guarded g(input, (n + block) % 2 ? Align::End : Align::Start);
            GetParam().form(g.data(), n, block);
            ASSERT_EQ(g.bytes(), want) << "block " << block << " length " << n;
        }
}

TEST_P(ReverseKernel, LongBuffersFromEveryStartAddress) {
    // Long buffers have the blocks before their first 32-byte boundary that
    // starts a block done apart (none where the start is on one, or where no
    // block can start on one: even block sizes from odd addresses...), then
    // the chunks from there.  Every start modulo 32 with every block size,
    // around the length where that begins and with tails of every kind; the
    // buffer ends at a guard page, or 13 bytes before one that must stay.
    if (!GetParam().available()) GTEST_SKIP() << "processor lacks the instructions";
    std::mt19937 rng(32);
    constexpr std::size_t kFrom = 32768;
    // The spare 1200 bytes cover the longest case: 61 past kFrom, up to 1099 more at random and 13
    // after the end, 1173 in all.
    const Bytes input = zt::random_bytes(rng, kFrom + 1200);
    for (unsigned block = 2; block <= 17; ++block)
        for (std::size_t n = kFrom - 2; n < kFrom + 62; ++n)
            for (std::size_t after : {0u, 13u}) {
                const std::size_t length = n + (n % 3 == 0 ? rng() % 1100 : 0);
                const Bytes buffer(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length + after));
                // The end is fixed at the page, so the total size sets the start address: with
                // nothing after, length 32768 starts at 0 modulo 32 and length 32770 at 30. The 64
                // consecutive values of n step through the starts that way.
                zt::Guarded g(buffer, Align::End);
                GetParam().form(g.data(), length, block);
                // The whole buffer is compared, with the 13 bytes after `length` too, so a write
                // past the end shows even where no page faults.
                ASSERT_EQ(g.bytes(), reversed_blocks(buffer, length, block))
                    << "block " << block << " length " << length << " start "
                    << reinterpret_cast<std::uintptr_t>(g.data()) % 32;
            }
}

INSTANTIATE_TEST_SUITE_P(Forms, ReverseKernel, testing::ValuesIn(kReverseForms),
                         [](const auto &p) { return std::string(p.param.name); });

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
    // The forms expected for one set of feature bits. Kernels whose choice follows from the other
    // columns have no column of their own and are worked out in the loop.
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
    // The mixed rows pin the fallbacks: PCLMUL without SSE4.1 still gets the portable CRC, and
    // VPCLMULQDQ without AVX2 gets the clmul form, not the vpclmul one.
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
         &core::reverse_blocks_avx2, &core::encode_groups_avx2, &core::decode_groups_avx2, true},
        {"VPCLMULQDQ without AVX2 state", westmere | kVpclmul, &core::crc16_update_clmul,
         &core::xor_bytes_portable, &core::reverse_blocks_ssse3, &core::encode_groups_ssse3,
         &core::decode_groups_ssse3, true},
        {"everything", everything, &core::crc16_update_vpclmul, &core::xor_bytes_avx2,
         &core::reverse_blocks_avx2, &core::encode_groups_avx2, &core::decode_groups_avx2, true},
    };
    for (const Row &r : rows) {
        // The features are made from the row, not read from the processor, and the chosen
        // functions are compared by address and never called, so every row can run on any machine.
        const Features f{r.bits};
        SCOPED_TRACE(r.processor);
        EXPECT_EQ(sel::crc16(f), r.crc);
        EXPECT_EQ(sel::xor_bytes(f), r.xor_bytes);
        EXPECT_EQ(sel::xor_pattern(f),
                  r.xor_bytes == &core::xor_bytes_avx2 ? &core::xor_pattern_avx2 : &core::xor_pattern_portable);
        EXPECT_EQ(sel::reverse_blocks(f), r.reverse);
        EXPECT_EQ(sel::encode_groups(f), r.encode);
        EXPECT_EQ(sel::decode_groups(f), r.decode);
        // The widest form is asked for first. In these rows AVX2 comes only together with SSE2, so
        // the packer's and the unpacker's conditions amount to the same.
        EXPECT_EQ(sel::pack(f), (r.bits & kAvx2) ? &core::pack_avx2 : r.sse2 ? &core::pack_sse2 : &core::pack_portable);
        EXPECT_EQ(sel::unpack(f), r.sse2 && (r.bits & kAvx2) ? &core::unpack_unchecked_avx2
                                  : r.sse2                 ? &core::unpack_unchecked_sse2
                                                           : &core::unpack_unchecked_portable);
        EXPECT_EQ(sel::build_stream(f), r.sse2 ? &core::build_stream_sse2 : &core::build_stream_portable);
        EXPECT_EQ(sel::xor_stream(f), r.sse2 ? &core::xor_stream_sse2 : &core::xor_stream_portable);
    }
}

// The two ways of reading the features agree: the loader's (cpuid) and the
// language runtime's model, which the DLL's calls use.
TEST(Selectors, CpuidAndTheRuntimesModelAgree) {
    // All bits are compared, so a feature that only one reader reports fails here even if no
    // selector would choose differently for it.
    EXPECT_EQ(zorvek::cpu::read_features().bits, zorvek::cpu::runtime_features().bits);
}

}  // namespace
