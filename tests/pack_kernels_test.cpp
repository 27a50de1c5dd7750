// SPDX-License-Identifier: MIT
// The packer and unpacker kernels against the chunk rules (the oracle's
// packer) on inputs of every shape, in targets of exactly the packed size
// with inaccessible pages around.  Built twice: with the build's own form
// and with 8-byte words in place of SSE2 (ZORVEK_PACK_WORDS).
#include "core.h"
#include "dispatch.h"

#include "support/guarded.h"
#include "support/lengths.h"
#include "support/random.h"
#include "support/reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace core = zorvek::core;
using Bytes = std::vector<std::uint8_t>;
using Align = zt::Guarded::Align;
using Access = zt::Guarded::Access;

// ---- packing ------------------------------------------------------------------

// Input shapes that meet every path: no pairs, pairs everywhere, short and
// long runs, runs and literals at the cuts, runs of two after long runs,
// text.
Bytes shaped(std::mt19937 &rng, int kind, std::size_t n) {
    switch (kind) {
        case 0: return zt::random_bytes(rng, n);
        case 1: return zt::runs(rng, n, 4, 3);
        case 2: return zt::runs(rng, n, 300, 4);
        case 3: return zt::runs(rng, n, 40, 200);
        case 4: {
            // Literals of hundreds of bytes, each ended by a short run a
            // few bytes either side of a multiple of 127 from its start.
            Bytes v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
            for (std::size_t at = 0;;) {
                at += 127 * (1 + rng() % 3) + rng() % 5 - 2;
                if (at + 1 >= n) break;
                const std::size_t len = 2 + rng() % 3;
                for (std::size_t k = 1; k < len && at + k < n; ++k) v[at + k] = v[at];
                at += len;
            }
            return v;
        }
        case 5: {
            // Stretches of equal bytes at and around the cuts, each of a
            // new value: runs of 127 * k + 1 before single bytes, runs
            // right after runs.
            static const std::size_t lengths[] = {1, 1, 2, 3, 126, 127, 128, 129, 254, 255, 256, 300, 600};
            Bytes v;
            std::uint8_t value = 0;
            while (v.size() < n) v.insert(v.end(), lengths[rng() % std::size(lengths)], ++value);
            v.resize(n);
            return v;
        }
        case 6: {
            // Equal pairs one after another and now and then a long run:
            // runs that go on past a mask's window, then runs of two.
            Bytes v;
            while (v.size() < n) {
                const std::uint8_t value = static_cast<std::uint8_t>(rng());
                v.insert(v.end(), rng() % 16 == 0 ? 60 + rng() % 240 : 2, value);
            }
            v.resize(n);
            return v;
        }
        default: {
            static const char text[] = "the quick brown fox  jumps over the lazy dog, all ooo   well\n";
            Bytes v(n);
            for (auto &b : v) b = static_cast<std::uint8_t>(text[rng() % (sizeof text - 1)]);
            return v;
        }
    }
}

bool has(unsigned bits) { return (zorvek::cpu::read_features().bits & bits) == bits; }
bool sse2() { return has(zorvek::cpu::kSse2); }
bool avx2() { return has(zorvek::cpu::kSse2 | zorvek::cpu::kAvx2); }

// Each form of the kernels.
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
    {"avx2", &core::pack_avx2, &core::unpack_unchecked_avx2, &avx2},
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
    for (int kind = 0; kind < 8; ++kind)
        for (std::size_t n : zt::kernel_lengths()) {
            if (n > 300 && rng() % 2 != 0) continue;
            if (n == 0) continue;
            const Bytes input = shaped(rng, kind, n);
            const Bytes want = zt::ref::pack(input);
            if (GetParam().pack) {
                // The target holds exactly the packed size: every store must
                // stay inside what is finally written.
                const zt::Guarded in(input, Align::End, Access::ReadOnly);
                zt::Guarded out(want.size(), Align::End);
                ASSERT_EQ(GetParam().pack(in.data(), n, out.data()), want.size()) << "kind " << kind << " length " << n;
                ASSERT_EQ(Bytes(out.data(), out.data() + want.size()), want) << "kind " << kind << " length " << n;
            }

            const zt::Guarded packed(want, Align::End, Access::ReadOnly);
            zt::Guarded back(n, n % 2 ? Align::End : Align::Start);
            ASSERT_EQ(GetParam().unpack(back.data(), packed.data(), want.size()), n);
            ASSERT_EQ(Bytes(back.data(), back.data() + n), input) << "kind " << kind << " length " << n;
        }
}

// The bulk's wide stores reach past the chunk they write into target the
// later chunks overwrite; how much input it leaves to the byte loop depends
// on how few bytes the input's last stretch packs into.  Short chunks (the
// wide stores), then a tail that packs small: runs of every kind at the
// cuts, a few single bytes, or nothing; into a target of exactly the packed
// size ending at a guard page.
TEST_P(PackKernel, TailsThatPackIntoFewBytesKeepTheStoresInside) {
    if (!GetParam().pack) GTEST_SKIP();
    std::mt19937 rng(44);
    const std::size_t run_lengths[] = {2, 3, 126, 127, 128, 129, 254, 255, 300, 2100};
    for (std::size_t prefix : {300u, 1000u, 4093u})
        for (std::size_t run : run_lengths)
            for (std::size_t runs = 0; runs <= 18; runs += (runs < 4 || run > 200) ? 1 : 3)
                for (std::size_t singles : {0u, 1u, 2u, 5u, 40u}) {
                    Bytes input(prefix);
                    for (auto &b : input) b = static_cast<std::uint8_t>("abca"[rng() % 4]);
                    std::uint8_t value = 0x80;
                    for (std::size_t k = 0; k < runs; ++k) input.insert(input.end(), run, ++value);
                    for (std::size_t k = 0; k < singles; ++k) input.push_back(static_cast<std::uint8_t>(0x10 + k % 2));
                    const Bytes want = zt::ref::pack(input);
                    const zt::Guarded in(input, Align::End, Access::ReadOnly);
                    zt::Guarded out(want.size(), Align::End);
                    const auto where = [&] {
                        return "prefix " + std::to_string(prefix) + ", " + std::to_string(runs) + " runs of " +
                               std::to_string(run) + ", " + std::to_string(singles) + " single bytes";
                    };
                    ASSERT_EQ(GetParam().pack(in.data(), input.size(), out.data()), want.size()) << where();
                    ASSERT_EQ(Bytes(out.data(), out.data() + want.size()), want) << where();
                }
}

TEST_P(PackKernel, UnpacksEveryChunkLength) {
    // Runs and literals of every count 0..127 (Pack never writes 0 nor a
    // run of 1, but UnPack takes them), each unpacked into an exact target.
    std::mt19937 rng(42);
    for (unsigned count = 0; count <= 127; ++count)
        for (bool run : {false, true}) {
            const Bytes data = zt::random_bytes(rng, count);
            Bytes packed, want;
            if (run) {
                packed = {static_cast<std::uint8_t>(0x80u | count), 0x5A};
                want.assign(count, 0x5A);
            } else {
                packed = data;
                packed.insert(packed.begin(), static_cast<std::uint8_t>(count));
                want = data;
            }
            zt::Guarded src(packed, Align::End);
            zt::Guarded out(count, Align::End);
            ASSERT_EQ(GetParam().unpack(out.data(), src.data(), packed.size()), count);
            ASSERT_EQ(Bytes(out.data(), out.data() + count), want) << count << (run ? " run" : " literal");
        }
}

// Streams Pack never writes: empty chunks (0x00, and 0x80 with its value
// byte) in long stretches, runs of 1, chunks of every length in any order,
// each stream cut off at many places (a packed length inside the last
// chunk started, whose bytes the source still holds).  Source and target
// each end at a guard page, or start at one, so that a wide read or write
// on either side of a chunk faults; the bytes must be the reference's.
TEST_P(PackKernel, UnpacksHostileStreamsWithinTheirBounds) {
    std::mt19937 rng(43);
    auto chunk = [&](Bytes &s, int mix) {
        const unsigned pick = static_cast<unsigned>(rng() % 16);
        if (mix == 1 && pick < 12) {  // mostly empty chunks
            s.push_back(static_cast<std::uint8_t>(pick % 2 ? 0x80 : 0x00));
            if (pick % 2) s.push_back(static_cast<std::uint8_t>(rng()));
            return;
        }
        const unsigned count = mix == 2 ? 1 + static_cast<unsigned>(rng() % 4) : static_cast<unsigned>(rng() % 128);
        if (pick % 2) {
            s.push_back(static_cast<std::uint8_t>(0x80u | count));
            s.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            s.push_back(static_cast<std::uint8_t>(count));
            for (unsigned i = 0; i < count; ++i) s.push_back(static_cast<std::uint8_t>(rng()));
        }
    };
    for (int round = 0; round < 100; ++round) {
        // Any chunks; mostly empty ones; short ones; and any chunks before a
        // long stretch of empty ones, so that the output ends long before
        // the input does (the parse ahead then knows where the target ends).
        const int mix = round % 4;
        Bytes stream;
        const std::size_t chunks = 1 + rng() % (round < 40 ? 40 : 400);
        for (std::size_t k = 0; k < chunks; ++k) chunk(stream, mix % 3);
        if (mix == 3) {
            for (std::size_t k = rng() % 300; k > 0; --k) {
                const bool run = rng() % 2 != 0;
                stream.push_back(run ? 0x80 : 0x00);
                if (run) stream.push_back(0x11);
            }
            if (rng() % 2) stream.insert(stream.end(), {0x03, 1, 2, 3});
        }
        // Walk the chunks as UnPack does; cut the packed length anywhere in
        // the last few chunks.
        std::vector<std::size_t> starts;
        for (std::size_t at = 0; at < stream.size(); at += (stream[at] & 0x80u) ? 2 : 1u + stream[at])
            starts.push_back(at);
        for (std::size_t back = 0; back < std::min<std::size_t>(starts.size(), 3); ++back) {
            const std::size_t first = starts[starts.size() - 1 - back];
            for (std::size_t length = first + 1; length <= stream.size(); length += 1 + (stream.size() - first) / 5) {
                // The chunks started before `length`, read in full.
                std::size_t end = 0;
                while (end < length) end += (stream[end] & 0x80u) ? 2 : 1u + stream[end];
                const Bytes src_bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end));
                const Bytes want = zt::ref::unpack(src_bytes);
                const Align side = (round + length) % 2 ? Align::End : Align::Start;
                const zt::Guarded src(src_bytes, side, Access::ReadOnly);
                zt::Guarded out(want.size(), side);
                ASSERT_EQ(GetParam().unpack(out.data(), src.data(), length), want.size()) << "round " << round;
                ASSERT_EQ(Bytes(out.data(), out.data() + want.size()), want) << "round " << round << " length " << length;
            }
        }
    }
}

// Unpacks `stream` whole into a target of exactly its unpacked size, source
// and target against a guard page on the side `side`; the bytes must be the
// reference's.
void expect_unpacks_within_bounds(core::UnpackFn unpack, const Bytes &stream, Align side, const std::string &what) {
    const Bytes want = zt::ref::unpack(stream);
    const zt::Guarded src(stream, side, Access::ReadOnly);
    zt::Guarded out(want.size(), side);
    ASSERT_EQ(unpack(out.data(), src.data(), stream.size()), want.size()) << what;
    ASSERT_EQ(Bytes(out.data(), out.data() + want.size()), want) << what;
}

// The least output per packed byte: runs and literals of one byte (half a
// byte out per byte in), empty chunks at densities from none to most, and
// now and then a chunk of 33 to 127 bytes (whose vectors reach furthest),
// before an end of empty chunks or of nothing.  Value bytes avoid 0x00 and
// 0x80, so that every such byte is an empty chunk: where the target ends is
// then as near as the stream allows to where the source does.
TEST_P(PackKernel, UnpacksTheLeastOutputPerByteWithinItsBounds) {
    std::mt19937 rng(44);
    for (unsigned empty_per_64 : {0u, 1u, 4u, 8u, 12u, 16u, 20u, 26u, 32u, 48u}) {
        for (int round = 0; round < 12; ++round) {
            Bytes stream;
            const std::size_t size = 700 + rng() % 6000;
            // A chunk: its control byte, then a value byte or `count` bytes.
            auto put = [&](unsigned control, unsigned count) {
                stream.push_back(static_cast<std::uint8_t>(control));
                for (unsigned i = 0; i < count; ++i) stream.push_back(static_cast<std::uint8_t>(1 + rng() % 127));
            };
            while (stream.size() < size) {
                const unsigned pick = static_cast<unsigned>(rng() % 64);
                if (pick < empty_per_64) {
                    if (rng() % 2) {
                        put(0x00, 0);
                    } else {
                        put(0x80, 1);
                    }
                } else if (pick == 63) {
                    const unsigned count = 33 + static_cast<unsigned>(rng() % 95);
                    if (rng() % 2) {
                        put(0x80u | count, 1);
                    } else {
                        put(count, count);
                    }
                } else {
                    put(rng() % 2 ? 0x81 : 0x01, 1);
                }
            }
            if (round % 3 == 1) stream.insert(stream.end(), 1 + rng() % 400, 0x00);
            const std::string what = "empty " + std::to_string(empty_per_64) + "/64 round " + std::to_string(round);
            expect_unpacks_within_bounds(GetParam().unpack, stream, round % 2 ? Align::End : Align::Start, what);
        }
    }
}

// One chunk whose vectors reach furthest past its end for the bytes it
// takes (a literal of 65, written as 128 bytes, and a run of 33), or little
// past it, at every distance from the end of a stream that ends in the
// least output per byte: runs and literals of one byte.  A first literal of
// 0 to 31 bytes shifts where the stream falls into stretches of the source,
// so that for one of the distances the wide chunk comes last before the end
// of what a stretch allows.
TEST_P(PackKernel, UnpacksAWideChunkAtEveryDistanceFromALeastOutputEnd) {
    std::mt19937 rng(46);
    for (const auto &[count, run] : {std::pair{65u, false}, std::pair{127u, false}, std::pair{33u, true},
                                     std::pair{64u, true}})
        for (unsigned shift = 0; shift < 32; ++shift)
            for (std::size_t distance = 160; distance < 232; ++distance) {
                Bytes stream;
                auto put = [&](unsigned control, unsigned bytes) {
                    stream.push_back(static_cast<std::uint8_t>(control));
                    for (unsigned i = 0; i < bytes; ++i) stream.push_back(static_cast<std::uint8_t>(1 + rng() % 127));
                };
                auto least = [&](std::size_t until) {
                    while (stream.size() + 2 <= until) put(rng() % 2 ? 0x81 : 0x01, 1);
                    if (stream.size() < until) put(0x00, 0);
                };
                if (shift > 0) put(shift - 1, shift - 1);
                least(1200 + shift);
                const std::size_t end = stream.size() + distance;
                put(run ? 0x80u | count : count, run ? 1 : count);
                least(end);
                const std::string what = std::to_string(count) + (run ? " run" : " literal") + " at " +
                                         std::to_string(distance) + " from the end, shift " + std::to_string(shift);
                expect_unpacks_within_bounds(GetParam().unpack, stream, Align::End, what);
            }
}

// A stretch of the source full of 0x00 (literals of zeros, counted as if
// they were empty chunks) is parsed ahead and written chunk by chunk; where
// the stream ends in it, its last chunk runs past packedLength and nothing
// may be read after that chunk.
TEST_P(PackKernel, UnpacksADenseStretchWhoseLastChunkEndsPastTheLength) {
    for (unsigned zero_literals : {3u, 4u, 6u, 20u})
        for (unsigned last : {1u, 40u, 127u})
            for (unsigned into : {0u, 1u}) {
                Bytes stream;
                for (unsigned k = 0; k < zero_literals; ++k) {
                    stream.push_back(127);
                    stream.insert(stream.end(), 127, 0x00);
                }
                const std::size_t control = stream.size();
                stream.push_back(static_cast<std::uint8_t>(last));
                for (unsigned i = 0; i < last; ++i) stream.push_back(static_cast<std::uint8_t>(i + 1));
                const std::size_t length = control + 1 + (into ? last / 2 : 0);
                const Bytes want = zt::ref::unpack(stream);
                const zt::Guarded src(stream, Align::End, Access::ReadOnly);
                zt::Guarded out(want.size(), Align::End);
                ASSERT_EQ(GetParam().unpack(out.data(), src.data(), length), want.size()) << zero_literals << " " << last;
                ASSERT_EQ(Bytes(out.data(), out.data() + want.size()), want) << zero_literals << " " << last;
            }
}

// After long chunks (which take the loop for long chunks), one chunk of n <
// 32 bytes and a next one that together reach one byte short of 32, exactly
// 32 or one byte past; then only empty chunks, so that the target ends
// right there: a 32-byte vector fits only where the two reach 32.
TEST_P(PackKernel, UnpacksAShortChunkWhoseNextEndsTheTargetAtAVector) {
    std::mt19937 rng(45);
    for (unsigned n : {0u, 1u, 2u, 15u, 16u, 31u})
        for (int reach : {31, 32, 33})
            for (int kinds = 0; kinds < 4; ++kinds) {
                const unsigned next = static_cast<unsigned>(reach) - n;
                if (next > 127) continue;
                Bytes stream;
                for (int k = 0; k < 24; ++k) {
                    stream.push_back(127);
                    for (int i = 0; i < 127; ++i) stream.push_back(static_cast<std::uint8_t>(rng()));
                }
                for (const auto &[count, run] : {std::pair{n, (kinds & 1) != 0}, std::pair{next, (kinds & 2) != 0}}) {
                    stream.push_back(static_cast<std::uint8_t>((run ? 0x80u : 0u) | count));
                    for (unsigned i = 0; i < (run ? 1 : count); ++i) stream.push_back(static_cast<std::uint8_t>(rng()));
                }
                for (int k = 0; k < 200; ++k) stream.push_back(k % 2 ? 0x00 : 0x80);
                stream.push_back(0x00);
                const std::string what = std::to_string(n) + " then " + std::to_string(next) + " kinds " +
                                         std::to_string(kinds);
                expect_unpacks_within_bounds(GetParam().unpack, stream, Align::End, what);
            }
}

// In the loop for long chunks, literals of 97 to 127 bytes (those of
// random data) of every length, the last of them ending the target at a
// guard page: empty chunks follow, so that the loop still writes it.
TEST_P(PackKernel, UnpacksLongLiteralsOfEveryLengthUpToTheEndOfTheTarget) {
    std::mt19937 rng(46);
    for (unsigned last = 97; last <= 127; ++last) {
        Bytes stream;
        for (unsigned k = 0; k < 40; ++k) {
            const unsigned count = k < 8 ? 127 : 97 + (k * 7 + last) % 31;
            stream.push_back(static_cast<std::uint8_t>(count));
            for (unsigned i = 0; i < count; ++i) stream.push_back(static_cast<std::uint8_t>(rng()));
        }
        stream.push_back(static_cast<std::uint8_t>(last));
        for (unsigned i = 0; i < last; ++i) stream.push_back(static_cast<std::uint8_t>(rng()));
        for (int k = 0; k < 200; ++k) stream.push_back(k % 2 ? 0x00 : 0x80);
        stream.push_back(0x00);
        expect_unpacks_within_bounds(GetParam().unpack, stream, Align::End, "last literal " + std::to_string(last));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PackKernel, testing::ValuesIn(kPackForms),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
