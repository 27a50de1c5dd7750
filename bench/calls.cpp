// SPDX-License-Identifier: MIT
// The cost of each exported function per call, through the module as hosts
// load it: the Linux module, and the Windows DLL under Wine (built with
// bench/mini_benchmark.h, where Google Benchmark is not at hand).  The same
// cases in both builds, so that bench/report.py can set the DLL's figures
// beside the module's as ratios.  Names are "call-<op>/zorvek/<data>/<bytes>",
// as in the main benchmark; group calls are "group-<op>/zorvek/random/<n>".
#include "zorvek32.h"

#if defined(ZORVEK_MINI_BENCHMARK)
#include "mini_benchmark.h"
#else
#include <benchmark/benchmark.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A buffer at a set offset in its page, the same in both builds.  The two
// heaps put blocks at different offsets, and where a source and a target
// lie relative to each other within a page changes the speed of work that
// reads one while writing the other (a load waits on an earlier store whose
// address agrees with it in the low 12 bits), which would show as a
// difference between the module and the DLL.
class Placed {
  public:
    Placed(const Bytes &bytes, std::size_t size, std::size_t offset)
        : base_(static_cast<std::uint8_t *>(::operator new(size + offset, std::align_val_t{4096}))),
          data_(base_ + offset) {
        std::memset(data_, 0, size);
        std::memcpy(data_, bytes.data(), std::min(bytes.size(), size));
    }
    Placed(const Placed &) = delete;
    Placed &operator=(const Placed &) = delete;
    ~Placed() { ::operator delete(base_, std::align_val_t{4096}); }
    std::uint8_t *data() const { return data_; }

  private:
    std::uint8_t *base_, *data_;
};

// The offsets: sources at the start of a page, targets half a page on.
constexpr std::size_t kSourceOffset = 0, kTargetOffset = 2048;

// Random bytes, or text-like bytes (words, spaces and line breaks).
Bytes make(bool text, std::size_t n) {
    std::mt19937_64 rng(99);
    Bytes v(n);
    static const char *const words[] = {"the", "of", "and", "to", "in", "is", "that", "it", "was", "for",
                                        "on", "are", "as", "with", "his", "they", "be", "at", "one", "have",
                                        "zorvek", "module", "packing", "water", "number", "people", "sound"};
    std::size_t at = 0, column = 0;
    while (at < n) {
        if (!text) {
            v[at++] = static_cast<std::uint8_t>(rng());
            continue;
        }
        const char *w = words[rng() % (sizeof words / sizeof *words)];
        for (const char *c = w; *c && at < n; ++c, ++column) v[at++] = static_cast<std::uint8_t>(*c);
        if (at < n) v[at++] = column > 70 ? '\n' : ' ';
        if (column > 70) column = 0;
    }
    return v;
}

const char *const kKey = "correct horse battery staple";
const char *const kBlock9Key = "F";  // ((70 + 1) mod 16) + 2 = 9

std::size_t bound(std::size_t n) { return n + n / 3 + (n % 3 != 0); }
int32_t i32(std::size_t n) { return static_cast<int32_t>(n); }

template <typename Fn>
void add(const std::string &name, Fn fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond);
}

void register_calls(std::size_t n) {
    const std::string tail = "/zorvek/random/" + std::to_string(n);
    add("call-crc" + tail, [n](benchmark::State &s) {
        const Placed in(make(false, n), n, kSourceOffset);
        for (auto _ : s) benchmark::DoNotOptimize(CRCBlock(in.data(), i32(n)));
        s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(n));
    });
    struct InPlace {
        const char *op;
        int32_t (*fn)(uint8_t *, int32_t, const char *) ZORVEK_CALL;
        const char *key;
    };
    const InPlace in_place[] = {{"call-xor", &EncryptXORBlock, kKey},
                                {"call-substitution", &EncryptSubstitutionBlock, kKey},
                                {"call-reverse9", &EncryptTranspositionBlock, kBlock9Key}};
    for (const InPlace &c : in_place)
        add(c.op + tail, [n, c](benchmark::State &s) {
            const Placed work(make(false, n), n, kSourceOffset);
            for (auto _ : s) {
                benchmark::DoNotOptimize(c.fn(work.data(), i32(n), c.key));
                benchmark::ClobberMemory();
            }
            s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(n));
        });
    // Packing text (chunks of every kind), as in the main benchmark, and
    // random bytes (literals of 127 bytes, cut by an occasional pair).
    for (const bool text : {true, false}) {
        const std::string op = text ? "" : "-random";
        add("call-pack" + op + tail, [n, text](benchmark::State &s) {
            const Placed in(make(text, n), n, kSourceOffset), out({}, bound(n) + 16, kTargetOffset);
            for (auto _ : s) {
                benchmark::DoNotOptimize(Pack(in.data(), out.data(), i32(n), 0));
                benchmark::ClobberMemory();
            }
            s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(n));
        });
        add("call-unpack" + op + tail, [n, text](benchmark::State &s) {
            const Bytes in = make(text, n);
            Bytes stream(bound(n) + 16);
            const std::size_t size = static_cast<std::size_t>(Pack(in.data(), stream.data(), i32(n), 0)) + 1;
            const Placed packed(stream, size, kSourceOffset), out({}, n, kTargetOffset);
            for (auto _ : s) {
                UnPack(out.data(), packed.data(), i32(size));
                benchmark::ClobberMemory();
            }
            if (std::memcmp(out.data(), in.data(), n) != 0) s.SkipWithError("unpacked bytes differ");
            s.SetBytesProcessed(s.iterations() * static_cast<int64_t>(n));
        });
    }
}

// One group per call, 64 calls an iteration over consecutive groups.
template <typename Fn>
void group_calls(benchmark::State &s, std::size_t in_size, std::size_t out_size, Fn fn) {
    const Bytes in = make(false, 64 * in_size);
    Bytes out(64 * out_size);
    for (auto _ : s) {
        for (std::size_t g = 0; g < 64; ++g) fn(in.data() + in_size * g, out.data() + out_size * g);
        benchmark::ClobberMemory();
    }
    s.SetItemsProcessed(s.iterations() * 64);
}

}  // namespace

int main(int argc, char **argv) {
    for (std::size_t n : {std::size_t{64}, std::size_t{256}, std::size_t{4096}, std::size_t{65536},
                          std::size_t{1} << 20, std::size_t{16} << 20})
        register_calls(n);
    add("group-encode/zorvek/random/3", [](benchmark::State &s) { group_calls(s, 3, 4, Binary3toASCII4); });
    add("group-decode/zorvek/random/4", [](benchmark::State &s) { group_calls(s, 4, 3, ASCII4toBinary3); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
