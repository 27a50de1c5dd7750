// SPDX-License-Identifier: MIT
// Packing in segments on several threads gives the bytes of one whole pack:
// the segment packer with small segments (so that little data meets many
// cuts) and the public pack() and Packer with real thread counts, on data
// of many shapes, against the single-threaded packer and the C Pack.
#include "core.h"
#include "cxx/pack_threads.h"
#include "zorvek32.h"
#include "zorvek32.hpp"

#include "support/hex.h"
#include "support/random.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes c_pack(const Bytes &in) {
    Bytes out(zorvek::pack_bound(in.size()) + 1);
    const int32_t last = Pack(in.data(), out.data(), static_cast<int32_t>(in.size()), 0);
    out.resize(in.empty() ? 0 : static_cast<std::size_t>(last) + 1);
    return out;
}

Bytes segments(const Bytes &in, unsigned threads, std::size_t min_segment, std::size_t probe = 0) {
    Bytes out(zorvek::pack_bound(in.size()));
    out.resize(zorvek::detail::pack_segments(in.data(), in.size(), out.data(), threads, min_segment, probe));
    return out;
}

// Literal bytes with no equal neighbours, so that a cut can only come from
// the runs put in.
Bytes no_pairs(std::mt19937 &rng, std::size_t n) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) {
        do v[i] = static_cast<std::uint8_t>(rng());
        while (i > 0 && v[i] == v[i - 1]);
    }
    return v;
}

struct Shape {
    const char *name;
    std::function<Bytes(std::mt19937 &, std::size_t)> make;
};

const Shape kShapes[] = {
    {"random", [](std::mt19937 &r, std::size_t n) { return zt::random_bytes(r, n); }},
    {"short runs", [](std::mt19937 &r, std::size_t n) { return zt::runs(r, n, 4, 3); }},
    {"long runs", [](std::mt19937 &r, std::size_t n) { return zt::runs(r, n, 400, 2); }},
    {"zeros", [](std::mt19937 &, std::size_t n) { return Bytes(n, 0); }},
    {"ascending", [](std::mt19937 &, std::size_t n) {
         Bytes v(n);
         for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
         return v;
     }},
    {"sparse pairs", [](std::mt19937 &r, std::size_t n) {
         Bytes v = no_pairs(r, n);
         for (std::size_t i = 1; i + 1 < n; i += 1 + r() % 300) v[i + 1] = v[i];
         return v;
     }},
};

// Runs of 1, 2, 127, 128 and 129 bytes starting right at, just before and
// just after the places where the segment packer looks for its cuts.
Bytes runs_at_cuts(std::mt19937 &rng, std::size_t n, unsigned threads, std::size_t shift, std::size_t run) {
    Bytes v = no_pairs(rng, n);
    for (unsigned k = 1; k < threads; ++k) {
        const std::size_t at = k * (n / threads) + shift - 1;
        for (std::size_t i = at; i < at + run && i < n; ++i) v[i] = v[at];
    }
    return v;
}

TEST(PackSegments, EveryShapeAndThreadCountGivesOnePacksBytes) {
    std::mt19937 rng(21);
    for (const Shape &shape : kShapes)
        for (std::size_t n : {0u, 1u, 2u, 3u, 64u, 65u, 1000u, 5003u, 40000u}) {
            const Bytes in = shape.make(rng, n), whole = c_pack(in);
            for (unsigned threads = 1; threads <= 16; ++threads)
                for (std::size_t min_segment : {1u, 64u, 999u})
                    for (std::size_t probe : {0u, 100u})  // a first stretch packed alone, or none
                        ASSERT_EQ(segments(in, threads, min_segment, probe), whole)
                            << shape.name << ", " << n << " bytes, " << threads << " threads, segments of "
                            << min_segment << ", first stretch from " << probe;
        }
}

TEST(PackSegments, RunsStartingAtTheCutPlaces) {
    std::mt19937 rng(22);
    for (unsigned threads : {2u, 3u, 5u, 16u})
        for (std::size_t shift : {0u, 1u, 2u, 3u})
            for (std::size_t run : {1u, 2u, 3u, 127u, 128u, 129u, 255u}) {
                const Bytes in = runs_at_cuts(rng, 16000, threads, shift, run);
                ASSERT_EQ(segments(in, threads, 100), c_pack(in))
                    << threads << " threads, shift " << shift << ", run " << run;
            }
}

// The public forms with real thread counts (segments of 256 KiB and more).
TEST(PackThreads, PackAndPackerMatchTheSingleThreadedPacker) {
    std::mt19937 rng(23);
    for (const Shape &shape : kShapes) {
        const Bytes in = shape.make(rng, 3 * 1024 * 1024 + 17), whole = zorvek::pack(in);
        ASSERT_EQ(whole, c_pack(in)) << shape.name;
        for (unsigned threads : {0u, 1u, 2u, 3u, 4u, 7u, 16u, 1000u}) {
            ASSERT_EQ(zorvek::pack(in, threads), whole) << shape.name << ", " << threads << " threads";
            Bytes out(zorvek::pack_bound(in.size()));
            ASSERT_EQ(zorvek::pack(in, out, threads), whole.size());
            out.resize(whole.size());
            ASSERT_EQ(out, whole);
            // Fed in pieces of every size from 1 byte to 2 MiB, below and
            // above the window (64 KiB, or 1 MiB a thread).
            zorvek::Packer packer(threads);
            Bytes fed;
            for (std::size_t at = 0; at < in.size();) {
                const std::size_t piece = std::min<std::size_t>(in.size() - at, 1 + rng() % (2 << 20));
                packer.update(zorvek::bytes(in).subspan(at, piece), fed);
                at += piece;
            }
            packer.finish(fed);
            ASSERT_EQ(fed, whole) << shape.name << ", Packer on " << threads << " threads";
        }
    }
}

TEST(PackThreads, TinyInputsAndOddThreadCounts) {
    for (const char *text : {"", "A", "AA", "AAB", "ABB", "the cat sat on the mat"})
        for (unsigned threads : {0u, 2u, 64u, 65u, ~0u}) {
            const Bytes in = zt::bytes_of(text), whole = c_pack(in);
            EXPECT_EQ(zorvek::pack(in, threads), whole) << text << ", " << threads << " threads";
            zorvek::Packer packer(threads);
            Bytes fed;
            packer.update(in, fed);
            packer.update({}, fed);
            packer.finish(fed);
            EXPECT_EQ(fed, whole) << text << ", Packer on " << threads << " threads";
        }
}

TEST(PackThreads, TooSmallAnOutputIsRefusedBeforeAnyWork) {
    const Bytes in(1 << 20, 7);
    Bytes out(zorvek::pack_bound(in.size()) - 1, 0xEE);
    try {
        zorvek::pack(in, out, 4);
        FAIL() << "no error";
    } catch (const zorvek::error &e) {
        EXPECT_EQ(e.code(), zorvek::errc::output_too_small);
    }
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

}  // namespace
