// SPDX-License-Identifier: MIT
// Many threads calling every operation at once, each on its own buffers,
// must get exactly what one thread gets.  The module has no mutable state of
// its own; this catches any that creeps in (a cached stream, a static
// scratch buffer, a lazily built table) and, under ThreadSanitizer, any data
// race in the scratch-memory paths.
#include "support/module.h"
#include "support/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace op = zt::op;
using zt::call;
using Bytes = std::vector<uint8_t>;

// One thread's inputs and every result the module gives for them.
struct Work {
    Bytes data;
    std::string key;
    Bytes xored, substituted, transposed, encoded, decoded, packed;
    uint32_t crc = 0;
};

// Runs every operation once on `w`'s inputs and fills `out` with the results.
// Returns false when a call gave an unexpected status.
bool run_all(const Work &w, Work &out) {
    const int32_t n = static_cast<int32_t>(w.data.size());
    bool ok = true;
    out.xored = w.data;
    ok &= call<op::EncryptXORBlock>(out.xored.data(), n, w.key.c_str()) == 0;
    out.substituted = w.data;
    ok &= call<op::EncryptSubstitutionBlock>(out.substituted.data(), n, w.key.c_str()) == 0;
    out.transposed = w.data;
    ok &= call<op::EncryptTranspositionBlock>(out.transposed.data(), n, w.key.c_str()) == 0;
    // Scrambling again restores the data.
    Bytes back = out.substituted;
    ok &= call<op::EncryptSubstitutionBlock>(back.data(), n, w.key.c_str()) == 0 && back == w.data;
    back = out.transposed;
    ok &= call<op::EncryptTranspositionBlock>(back.data(), n, w.key.c_str()) == 0 && back == w.data;

    out.crc = call<op::CRCBlock>(w.data.data(), n);

    const std::size_t groups = w.data.size() / 3;
    out.encoded.assign(groups * 4, 0);
    out.decoded.assign(groups * 3, 0);
    for (std::size_t g = 0; g < groups; ++g) {
        ok &= call<op::Binary3toASCII4>(&w.data[3 * g], &out.encoded[4 * g]) == 0;
        ok &= call<op::ASCII4toBinary3>(&out.encoded[4 * g], &out.decoded[3 * g]) == 0;
    }

    out.packed.assign(ZORVEK_PACK_BOUND(n), 0);
    const int32_t last = call<op::Pack>(w.data.data(), out.packed.data(), n, static_cast<int32_t>(out.packed.size()));
    out.packed.resize(static_cast<std::size_t>(last) + 1);
    Bytes unpacked(w.data.size());
    ok &= call<op::UnPack>(unpacked.data(), out.packed.data(), last) == 0 && unpacked == w.data;

    ok &= call<op::GetVersionZORVEK>() == ZORVEK_VERSION && call<op::WEP>(7) == 1;
    return ok;
}

bool same(const Work &a, const Work &b) {
    return a.xored == b.xored && a.substituted == b.substituted && a.transposed == b.transposed &&
           a.crc == b.crc && a.encoded == b.encoded && a.decoded == b.decoded && a.packed == b.packed;
}

TEST(Threads, ManyThreadsGetWhatOneThreadGets) {
    const unsigned threads = std::max(8u, 2 * std::thread::hardware_concurrency());
    constexpr int kRounds = 20;
    std::mt19937 rng(31);
    std::vector<Work> inputs(threads), expected(threads);
    for (unsigned t = 0; t < threads; ++t) {
        // Different lengths, keys (so different stream lengths and block
        // sizes) and data shapes per thread.
        const std::size_t n = 1 + rng() % 20000;
        inputs[t].data = t % 2 ? zt::random_bytes(rng, n) : zt::runs(rng, n, 200, 3);
        inputs[t].key = "thread key " + std::to_string(t * 7919);
        ASSERT_TRUE(run_all(inputs[t], expected[t])) << "thread " << t << ", alone";
    }

    std::atomic<int> failures{0};
    std::latch start(static_cast<std::ptrdiff_t>(threads));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                Work got;
                if (!run_all(inputs[t], got) || !same(got, expected[t])) failures.fetch_add(1);
            }
        });
    for (auto &th : pool) th.join();
    EXPECT_EQ(failures.load(), 0) << "of " << threads * kRounds << " rounds";
}

}  // namespace
