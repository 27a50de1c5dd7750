// SPDX-License-Identifier: MIT
// Throughput of every operation beside a plain reference, a peer library
// and memcpy, all in one run.  Names are "op/impl/kind/bytes"; the report
// script (bench/report.py) turns the JSON output into the README's tables.
//
//   op     crc, xor, substitution, reverse<b>, pack, unpack, encode, decode
//          (whole buffers), call-<op> (per-call cost from 16 B to 64 MiB)
//   impl   zorvek (the exported function), portable (the portable kernel of a
//          dispatched operation), reference (the baselines of bench/baseline.h), boost,
//          libtiff, memcpy
//   kind   random, text, runs
#include "core.h"
#include "baseline.h"
#include "encode/codec.h"
#include "support/reference.h"
#include "tiff_peer.h"
#include "zorvek32.h"
#include "zorvek32.hpp"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The first three kinds are generated from a fixed seed. Files comes from the disk instead and may
// yield an empty buffer, so its cases are registered only after have_real_files agrees.
enum class Kind { Random, Text, Runs, Files };
// Gives the kind part of a benchmark name; whatever is not one of the first three falls through to
// "files".
const char *name_of(Kind k) {
    return k == Kind::Random ? "random" : k == Kind::Text ? "text" : k == Kind::Runs ? "runs" : "files";
}
// Declared ahead because make() calls it, while its definition sits with the rest of the corpus
// code further down.
Bytes real_files(std::size_t n);

// Text-like: words, spaces, punctuation and line breaks.  Runs: stretches of
// 1 to 600 equal bytes of a few values, most of them long.
Bytes make(Kind kind, std::size_t n) {
    if (kind == Kind::Files) return real_files(n);
    // A fresh generator with a fixed seed on each call: the same kind and size give the same bytes
    // in every run, and a shorter buffer is a prefix of a longer one, since n only decides where
    // generation stops.
    std::mt19937_64 rng(1234);
    Bytes v;
    // The text and run loops append whole words or stretches and may pass n. The longest stretch
    // is 40 + 559 = 599 bytes, so at most n + 598 bytes are held before the final cut, and 700
    // spare bytes avoid a reallocation.
    v.reserve(n + 700);
    if (kind == Kind::Random) {
        while (v.size() < n) v.push_back(static_cast<std::uint8_t>(rng()));
    } else if (kind == Kind::Text) {
        static const char *words[] = {"the", "of", "and", "to", "in", "is", "that", "it", "was", "for",
                                      "on", "are", "as", "with", "his", "they", "be", "at", "one", "have",
                                      "this", "from", "or", "had", "by", "hot", "word", "but", "what", "some",
                                      "we", "can", "out", "other", "were", "all", "there", "when", "up", "use",
                                      "your", "how", "said", "an", "each", "she", "which", "do", "their", "time",
                                      "will", "way", "about", "many", "then", "them", "would", "write", "like",
                                      "so", "these", "her", "long", "make", "thing", "see", "him", "two", "has",
                                      "look", "more", "day", "could", "go", "come", "did", "number", "sound",
                                      "no", "most", "people", "my", "over", "know", "water", "than", "call",
                                      "first", "who", "may", "down", "side", "been", "now", "find", "good"};
        // Counts each word plus its separator, but not punctuation. At 68, adding "the" makes 72,
        // which is over 70, so a line break replaces the space and the count restarts.
        std::size_t column = 0;
        while (v.size() < n) {
            const char *w = words[rng() % std::size(words)];
            const std::size_t len = std::strlen(w);
            v.insert(v.end(), w, w + len);
            column += len + 1;
            // One draw decides the punctuation: a comma one time in 16, a full stop one time in
            // 16, otherwise nothing.
            const unsigned r = static_cast<unsigned>(rng() % 16);
            if (r == 0) v.push_back(',');
            if (r == 1) v.push_back('.');
            if (column > 70) {
                v.push_back('\n');
                column = 0;
            } else {
                v.push_back(' ');
            }
        }
    } else {
        while (v.size() < n) {
            // One stretch in eight is short, 1 to 8 bytes; the others are 40 to 599. The short
            // ones make the packers leave their long-run path now and then.
            const std::size_t len = rng() % 8 == 0 ? 1 + rng() % 8 : 40 + rng() % 560;
            // The literal is indexed, not measured, so its leading zero byte is an ordinary
            // choice. Two neighbouring stretches can draw the same value and merge into one longer
            // run.
            v.insert(v.end(), len, static_cast<std::uint8_t>("\x00\x20\xFF\x41"[rng() % 4]));
        }
    }
    // Cuts off whatever the last word or stretch added beyond n.
    v.resize(n);
    return v;
}

// Builds each kind and size once and keeps it until the program ends. Callers may hold the
// reference while other sizes are added, because std::map does not move its elements on insertion.
// An empty Files result does not match a nonzero n, so it is tried again at the next call.
const Bytes &data(Kind kind, std::size_t n) {
    static std::map<std::pair<int, std::size_t>, Bytes> cache;
    auto &slot = cache[{static_cast<int>(kind), n}];
    if (slot.size() != n) slot = make(kind, n);
    return slot;
}

// Keys: a plain phrase for the repeating XOR; for the stream XOR one whose
// stream is the longest of the table (4096 bytes), the most work per call;
// for block reversal one per block size.
const char *const kXorKey = "correct horse battery staple";
// Tries 26 suffix letters. Each step raises the key's byte sum by one, and the baseline picks the
// stream length by that sum modulo 50, so the letters reach 26 different table entries.
std::string stream_key() {
    for (char c = 'a'; c <= 'z'; ++c) {
        std::string key = std::string("stream-key-") + c;
        if (zorvek::core::stream_length(zorvek::core::measure_key(key.c_str()).sum) == 4096) return key;
    }
    return "x";
}
// Searches one-character keys from 'A' up to '~' and returns the first that selects this block
// size, so the choice is the same in every run.
std::string reversal_key(unsigned block) {
    for (int c = 'A'; c < 127; ++c) {
        const std::string key(1, static_cast<char>(c));
        if (zorvek::core::reversal_block_size(zorvek::core::measure_key(key.c_str())) == block) return key;
    }
    return "";
}

// The exported functions take 32-bit lengths. The largest buffer here is 64 MiB, or 67,108,864
// bytes, well inside the range; a size of 2 GiB or more would not survive this cast.
int32_t i32(std::size_t n) { return static_cast<int32_t>(n); }

// Runs `op(buffer)` on a working copy of the data; in-place operations
// leave it changed, which does not change their cost.
template <typename Op>
void in_place(benchmark::State &state, Kind kind, std::size_t n, Op op) {
    // A private copy, made before timing starts: op overwrites its buffer, and the cached data is
    // shared with the other cases.
    Bytes work = data(kind, n);
    for (auto _ : state) {
        op(work.data());
        // Makes the compiler treat the written bytes as observed, so it cannot drop or merge the
        // stores of successive iterations.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// For operations that only read their input. They work directly on the cached buffer without a
// copy, and the result goes through DoNotOptimize so that the call cannot be removed as unused.
template <typename Op>
void reading(benchmark::State &state, Kind kind, std::size_t n, Op op) {
    const Bytes &in = data(kind, n);
    for (auto _ : state) benchmark::DoNotOptimize(op(in.data()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// For operations that write to a second buffer. The caller gives out_size, the most that op may
// write, and 16 spare bytes follow it. The rate counts the n input bytes whatever the output size:
// encoding 4096 bytes writes 5460 but is reported as 4096.
template <typename Op>
void copying(benchmark::State &state, Kind kind, std::size_t n, std::size_t out_size, Op op) {
    const Bytes &in = data(kind, n);
    Bytes out(out_size + 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(in.data(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Unpacking `n` bytes from what `packer` made of them.
template <typename Op>
void unpacking(benchmark::State &state, Kind kind, std::size_t n, Op op) {
    const Bytes &in = data(kind, n);
    Bytes packed(zorvek::core::pack_bound(n));
    // The buffer starts at the worst-case size; pack() fills it and returns the real length, and
    // resize then trims it. The module's packer makes this input for each op passed in, so the
    // unpackers compared here walk the same chunks.
    packed.resize(zorvek::core::pack(in.data(), n, packed.data()));
    Bytes out(n);
    for (auto _ : state) {
        op(out.data(), packed.data(), packed.size());
        benchmark::ClobberMemory();
    }
    // Checked once after the timed loop, so that it costs nothing in the measurement; a mismatch
    // turns the case into an error instead of a rate.
    if (std::memcmp(out.data(), in.data(), n) != 0) state.SkipWithError("unpacked bytes differ");
    std::size_t chunks = 0;
    // Steps from control byte to control byte: a run takes 2 bytes, a literal 1 plus its count.
    // For 85 41 02 10 11 (hex), s goes 0, 2, 5, which is two chunks. Together with the packed size
    // this shows how finely the data was split.
    for (std::size_t s = 0; s < packed.size(); ++chunks) s += (packed[s] & 0x80u) ? 2 : 1u + packed[s];
    state.counters["packed"] = static_cast<double>(packed.size());
    state.counters["chunks"] = static_cast<double>(chunks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Returns the registered benchmark so that a caller can chain more settings, as the threaded
// packing cases do with UseRealTime.
template <typename Fn>
benchmark::internal::Benchmark *add(const std::string &name, Fn fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond);
}

// Only registers the cases; they run later, from main. The outer lambdas therefore capture by
// value, since the locals here are gone by then. Input is fetched inside each case through data(),
// so the implementations of an operation share the same bytes.
void register_throughput(Kind kind, std::size_t n) {
    namespace base = zb::baseline;
    using zorvek::core::pack_bound;
    const std::string tail = std::string("/") + name_of(kind) + "/" + std::to_string(n);
    // Plain copying of the same buffer, as a yardstick for what memory bandwidth allows at this
    // size.
    add("memcpy/memcpy" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, n, [n](const std::uint8_t *in, std::uint8_t *out) { return std::memcpy(out, in, n); });
    });

    add("crc/zorvek" + tail, [=](benchmark::State &s) { reading(s, kind, n, [n](const std::uint8_t *p) { return CRCBlock(p, i32(n)); }); });
    // Starts from a zero register, as the baseline does, so that both compute a checksum from the
    // same state.
    add("crc/portable" + tail, [=](benchmark::State &s) {
        reading(s, kind, n, [n](const std::uint8_t *p) { return zorvek::core::crc16_update_portable(0, p, n); });
    });
    // The form for processors with PCLMULQDQ but not VPCLMULQDQ.
    if (zorvek::core::cpu_has_clmul())
        add("crc/clmul" + tail, [=](benchmark::State &s) {
            // Called directly, past any dispatch, hence the CPU check before registration: on a
            // processor without the instructions the case is absent instead of stopping the
            // program.
            reading(s, kind, n, [n](const std::uint8_t *p) { return zorvek::core::crc16_update_clmul(0, p, n); });
        });
    add("crc/reference" + tail, [=](benchmark::State &s) { reading(s, kind, n, [n](const std::uint8_t *p) { return base::crc(p, n); }); });
    // Boost's CRC-16 also begins at zero. The object is built anew in each call, so one iteration
    // is one complete checksum.
    add("crc/boost" + tail, [=](benchmark::State &s) {
        reading(s, kind, n, [n](const std::uint8_t *p) {
            boost::crc_16_type crc;
            crc.process_bytes(p, n);
            return crc.checksum();
        });
    });

    add("xor/zorvek" + tail, [=](benchmark::State &s) { in_place(s, kind, n, [n](std::uint8_t *p) { EncryptXORBlock(p, i32(n), kXorKey); }); });
    add("xor/reference" + tail, [=](benchmark::State &s) { in_place(s, kind, n, [n](std::uint8_t *p) { base::xor_block(p, n, kXorKey); }); });
    // Found once at registration, outside the timing. Both lambda levels hold their own copy of
    // the string, which keeps the pointer from c_str() valid during the calls.
    const std::string skey = stream_key();
    add("substitution/zorvek" + tail, [=](benchmark::State &s) {
        in_place(s, kind, n, [n, skey](std::uint8_t *p) { EncryptSubstitutionBlock(p, i32(n), skey.c_str()); });
    });
    add("substitution/reference" + tail, [=](benchmark::State &s) {
        in_place(s, kind, n, [n, skey](std::uint8_t *p) { base::substitution_block(p, n, skey.c_str()); });
    });

    // Every block size on 256 KiB of random data; three elsewhere.
    for (unsigned b = 2; b <= 17; ++b) {
        // Limits the number of cases: 16 block sizes with two implementations make 32 cases for
        // the one full set, against 6 elsewhere, where only the smallest, a middle and the largest
        // size remain.
        if (!(kind == Kind::Random && n == 256 * 1024) && b != 2 && b != 9 && b != 17) continue;
        // The exported function derives its block size from a key, while the baseline takes the
        // size itself; the key is searched so that both reverse blocks of b bytes.
        const std::string key = reversal_key(b), op = "reverse" + std::to_string(b);
        add(op + "/zorvek" + tail, [=](benchmark::State &s) {
            in_place(s, kind, n, [n, key](std::uint8_t *p) { EncryptTranspositionBlock(p, i32(n), key.c_str()); });
        });
        add(op + "/reference" + tail, [=](benchmark::State &s) { in_place(s, kind, n, [n, b](std::uint8_t *p) { base::reverse_blocks(p, n, b); }); });
    }

    // Packing can make data larger, so the output buffers are sized by the worst case and not by
    // n.
    const std::size_t bound = pack_bound(n);
    add("pack/zorvek" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, bound, [n](const std::uint8_t *in, std::uint8_t *out) { return Pack(in, out, i32(n), 0); });
    });
    add("pack/reference" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, bound, [n](const std::uint8_t *in, std::uint8_t *out) { return base::pack(in, n, out); });
    });
    add("pack/libtiff" + tail, [=](benchmark::State &s) {
        // Built before the timed loop, so its setup is not counted. encode() takes only the input,
        // which is why this case goes through reading() and not copying().
        zb::TiffPackBitsEncoder encoder(n);
        reading(s, kind, n, [&encoder](const std::uint8_t *in) { return encoder.encode(in); });
    });
    add("unpack/zorvek" + tail, [=](benchmark::State &s) {
        unpacking(s, kind, n, [](std::uint8_t *out, const std::uint8_t *in, std::size_t m) { UnPack(out, in, i32(m)); });
    });
    add("unpack/reference" + tail, [=](benchmark::State &s) {
        unpacking(s, kind, n, [](std::uint8_t *out, const std::uint8_t *in, std::size_t m) { base::unpack(out, in, m); });
    });
    add("unpack/libtiff" + tail, [=](benchmark::State &s) {
        // The decoder is constructed from the plain bytes, not from the module's packed form, so
        // the two counters below report its own packed size and chunk count. This happens before
        // timing.
        zb::TiffPackBitsDecoder decoder(data(kind, n).data(), n);
        Bytes out(n);
        for (auto _ : s) {
            decoder.decode(out.data());
            benchmark::ClobberMemory();
        }
        // The same check after the loop as in unpacking(): a decoder that does not restore the
        // input gets an error, not a rate.
        if (std::memcmp(out.data(), data(kind, n).data(), n) != 0) s.SkipWithError("libtiff decoded other bytes");
        s.counters["packed"] = static_cast<double>(decoder.packed_size());
        s.counters["chunks"] = static_cast<double>(decoder.chunks());
        s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(n));
    });

    // The printable encoding, one group per call over the whole buffer.
    const std::size_t groups = n / 3;
    // Whole groups only: 4096 bytes give 1365 groups, which read 4095 bytes and write 5460; the
    // last byte is left out.
    add("encode/zorvek" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, groups * 4, [groups](const std::uint8_t *in, std::uint8_t *out) {
            for (std::size_t g = 0; g < groups; ++g) Binary3toASCII4(in + 3 * g, out + 4 * g);
            // Hands copying() a value to keep alive; the rest of the output is covered by its
            // ClobberMemory.
            return out[0];
        });
    });
    add("encode/reference" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, groups * 4, [groups](const std::uint8_t *in, std::uint8_t *out) {
            for (std::size_t g = 0; g < groups; ++g) base::encode_group(in + 3 * g, out + 4 * g);
            return out[0];
        });
    });
    // Feeds the raw data in as if it were encoded text, which works because decoding masks each
    // byte to six bits. The group count keeps reads inside n: with 1365 groups it is 4095 / 4 =
    // 1023, reading 4092 bytes and writing 3069.
    add("decode/zorvek" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, n, [groups](const std::uint8_t *in, std::uint8_t *out) {
            for (std::size_t g = 0; g < groups * 3 / 4; ++g) ASCII4toBinary3(in + 4 * g, out + 3 * g);
            return out[0];
        });
    });
    add("decode/reference" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, n, [groups](const std::uint8_t *in, std::uint8_t *out) {
            for (std::size_t g = 0; g < groups * 3 / 4; ++g) base::decode_group(in + 4 * g, out + 3 * g);
            return out[0];
        });
    });
}

// Per-call cost: the exported functions alone, from 16 bytes to 64 MiB.
void register_per_call(std::size_t n) {
    const std::string tail = "/zorvek/random/" + std::to_string(n);
    const Kind r = Kind::Random;
    add("call-crc" + tail, [=](benchmark::State &s) { reading(s, r, n, [n](const std::uint8_t *p) { return CRCBlock(p, i32(n)); }); });
    add("call-xor" + tail, [=](benchmark::State &s) { in_place(s, r, n, [n](std::uint8_t *p) { EncryptXORBlock(p, i32(n), kXorKey); }); });
    // Both keys are looked up at registration, so the search does not enter the per-call cost,
    // which matters most at 16 bytes.
    const std::string skey = stream_key(), tkey = reversal_key(9);
    add("call-substitution" + tail, [=](benchmark::State &s) {
        in_place(s, r, n, [n, skey](std::uint8_t *p) { EncryptSubstitutionBlock(p, i32(n), skey.c_str()); });
    });
    add("call-reverse9" + tail, [=](benchmark::State &s) {
        in_place(s, r, n, [n, tkey](std::uint8_t *p) { EncryptTranspositionBlock(p, i32(n), tkey.c_str()); });
    });
    const Kind t = Kind::Text;
    add("call-pack" + tail, [=](benchmark::State &s) {
        copying(s, t, n, zorvek::core::pack_bound(n), [n](const std::uint8_t *in, std::uint8_t *out) { return Pack(in, out, i32(n), 0); });
    });
    add("call-unpack" + tail, [=](benchmark::State &s) {
        unpacking(s, t, n, [](std::uint8_t *out, const std::uint8_t *in, std::size_t m) { UnPack(out, in, i32(m)); });
    });
}

// One group per call, 64 calls an iteration over consecutive groups.
template <typename Fn>
void group_calls(benchmark::State &s, std::size_t in_size, std::size_t out_size, Fn fn) {
    // Enough input for 64 groups without reuse: 192 bytes for encoding, 256 for decoding. Buffers
    // this small stay in the nearest cache, so the figure reflects the call and not memory.
    const Bytes &in = data(Kind::Random, 64 * in_size);
    Bytes out(64 * out_size);
    for (auto _ : s) {
        for (std::size_t g = 0; g < 64; ++g) fn(in.data() + in_size * g, out.data() + out_size * g);
        benchmark::ClobberMemory();
    }
    // Counts groups, not bytes, so the result reads as calls per second; one iteration is 64
    // calls.
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations()) * 64);
}

// The module's functions and the baselines pass through the same loop as function arguments. The
// last part of these names is the input size of one group, 3 or 4 bytes, not the buffer size.
void register_group_calls() {
    add("group-encode/zorvek/random/3", [](benchmark::State &s) { group_calls(s, 3, 4, Binary3toASCII4); });
    add("group-encode/reference/random/3", [](benchmark::State &s) { group_calls(s, 3, 4, zb::baseline::encode_group); });
    add("group-decode/zorvek/random/4", [](benchmark::State &s) { group_calls(s, 4, 3, ASCII4toBinary3); });
    add("group-decode/reference/random/4", [](benchmark::State &s) { group_calls(s, 4, 3, zb::baseline::decode_group); });
}

// ---- the baselines against the tests' oracle ---------------------------------

// A wrong baseline would skew every ratio without a word, so each one is
// compared with the oracle once, before anything is measured, on every
// kind of data at lengths around the chunk and block sizes.  Returns the
// name of the first baseline that differs, or nullptr.
const char *wrong_baseline() {
    namespace base = zb::baseline;
    namespace ref = zt::ref;
    // Chosen to reach different paths: one byte, a short word, a key longer than most blocks, the
    // longest stream, a control character, and bytes above 0x7F, where a signed char would give a
    // wrong sum if it were not cast. None holds a zero byte, because the baselines read the key as
    // a C string and the oracle takes a std::string.
    const std::string keys[] = {"k", "secret", kXorKey, stream_key(), "\x0e", "\xff\x80 key"};
    for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs})
        for (std::size_t n : {0u, 1u, 2u, 3u, 17u, 127u, 128u, 129u, 300u, 4097u, 10000u}) {
            // Calls make() and not data(), so these small check buffers do not stay in the cache.
            const Bytes in = make(kind, n);
            for (const std::string &key : keys) {
                // b goes through the baseline and r through the oracle. Both operations work in
                // place, so the pair is reset from the input before each next comparison.
                Bytes b = in, r = in;
                base::xor_block(b.data(), n, key.c_str());
                ref::xor_block(r, key);
                if (b != r) return "xor";
                b = r = in;
                // A nonzero result means that the stream could not be allocated; the baseline then
                // left the data alone, so this counts as a failure too.
                if (base::substitution_block(b.data(), n, key.c_str()) != 0) return "substitution";
                ref::substitution_block(r, key, zorvek::core::StreamLengthTable);
                if (b != r) return "substitution";
                b = r = in;
                if (base::reverse_blocks(b.data(), n, ref::transposition_block_size(key)) != 0) return "reverse";
                ref::transposition_block(r, key);
                if (b != r) return "reverse";
            }
            if (base::crc(in.data(), n) != ref::crc16_bitwise(in.data(), n)) return "crc";
            // Whole groups only: 17 bytes give five groups and leave two bytes. The test adds to g
            // instead of subtracting from n, because n - 3 would wrap around for lengths below 3.
            for (std::size_t g = 0; g + 3 <= n; g += 3) {
                std::uint8_t b4[4], r4[4];
                base::encode_group(in.data() + g, b4);
                ref::encode_group(in.data() + g, r4);
                if (std::memcmp(b4, r4, 4) != 0) return "encode";
            }
            for (std::size_t g = 0; g + 4 <= n; g += 4) {  // any 4 bytes decode
                std::uint8_t b3[3], r3[3];
                base::decode_group(in.data() + g, b3);
                ref::decode_group(in.data() + g, r3);
                if (std::memcmp(b3, r3, 3) != 0) return "decode";
            }
            const Bytes packed = ref::pack(in);
            // The extra byte keeps the buffer from being empty even if the bound for zero bytes is
            // zero.
            Bytes b(zorvek::core::pack_bound(n) + 1);
            // Trimmed to the length the baseline returned, so the comparison that follows catches
            // a wrong length as well as wrong bytes.
            b.resize(base::pack(in.data(), n, b.data()));
            if (b != packed) return "pack";
            // The unpacker is given the oracle's packed bytes, not the baseline packer's, so a
            // fault common to both baselines cannot cancel out. Both the returned length and the
            // contents must agree.
            Bytes out(n);
            if (base::unpack(out.data(), packed.data(), packed.size()) != n || out != ref::unpack(packed))
                return "unpack";
        }
    return nullptr;
}

// ---- the real-file corpus -----------------------------------------------------
// Files of this machine, tar-like: a 512-byte header (name, mode, size in
// octal, "ustar") before each file, its bytes padded with zeros to a
// multiple of 512.  Four sources take turns, one file each, in sorted path
// order: headers from /usr/include, programs from /usr/bin, text from
// /usr/share (documentation and licences, not compressed), static
// libraries from /usr/lib; each file gives at most 1 MiB.  The same
// machine gives the same bytes every run, and every size is a prefix of
// the larger ones.  Empty where the machine has none of these files.

std::vector<std::filesystem::path> files_under(const std::filesystem::path &root, bool recursive,
                                               bool (*wanted)(const std::filesystem::path &)) {
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    // Errors are collected here instead of thrown. A missing root gives an empty list, and an
    // error during the walk ends it with the files found so far.
    std::error_code ec;
    auto take = [&](const fs::directory_entry &e) {
        std::error_code ignore;
        // is_regular_file follows links, so links need their own test; otherwise one file could
        // enter the corpus under several names. An entry whose type cannot be read counts as not
        // regular and is passed over.
        if (e.is_regular_file(ignore) && !e.is_symlink(ignore) && wanted(e.path())) found.push_back(e.path());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            take(*it);
    } else {
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) take(*it);
    }
    // Directories are listed in no particular order, so sorting is what makes the corpus
    // repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

bool any_file(const std::filesystem::path &) { return true; }
bool is_header(const std::filesystem::path &p) { return p.extension() == ".h" || p.extension() == ".hpp"; }
bool is_plain_text(const std::filesystem::path &p) {
    const auto e = p.extension();
    return e != ".gz" && e != ".xz" && e != ".bz2" && e != ".zst" && e != ".png" && e != ".jpg";
}
bool is_static_library(const std::filesystem::path &p) { return p.extension() == ".a"; }

// Here n is the size wanted for the whole of out, not for this member; the last line cuts there,
// even in the middle of a file. A file that cannot be opened reads as empty and still adds its
// header, with size zero.
void append_tar_member(Bytes &out, const std::filesystem::path &path, std::size_t n) {
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The whole file is read before the cut to 1 MiB.
    Bytes body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (body.size() > (std::size_t{1} << 20)) body.resize(std::size_t{1} << 20);
    // Zeroed first, since just four fields are filled in; the others, the checksum among them,
    // stay zero.
    char header[512] = {};
    // Drops the leading slash, so "/usr/include/stdio.h" becomes "usr/include/stdio.h". The limit
    // of 99 leaves a terminating zero in the 100-byte name field.
    const std::string name = path.string().substr(1, 99);
    std::memcpy(header, name.data(), name.size());
    std::snprintf(header + 100, 8, "%07o", 0644u);
    // Eleven octal digits and the terminator fill the 12-byte field exactly; a full 1 MiB body is
    // written as 00004000000. The size is taken after the cut, so it matches the bytes that
    // follow.
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(body.size()));
    std::memcpy(header + 257, "ustar", 5);
    out.insert(out.end(), header, header + 512);
    out.insert(out.end(), body.begin(), body.end());
    // Zero padding up to the next multiple of 512: a body of 700 bytes leaves 188 over and gets
    // 324, making 1024. The outer remainder turns 512 into 0 for a body that already fits, which
    // would otherwise gain an empty block.
    out.resize(std::min(n, out.size() + (512 - body.size() % 512) % 512));
}

Bytes real_files(std::size_t n) {
    // The directories are walked once, on the first call; later calls reuse the lists, so the
    // different sizes draw on the same files in the same order.
    static const std::vector<std::vector<std::filesystem::path>> sources = [] {
        std::vector<std::filesystem::path> libs;
        // These are not searched recursively, so the per-architecture directories are named one by
        // one; those that do not exist add nothing.
        for (const char *dir : {"/usr/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib/i386-linux-gnu"})
            for (auto &p : files_under(dir, false, is_static_library)) libs.push_back(p);
        std::vector<std::filesystem::path> text = files_under("/usr/share/doc", true, is_plain_text);
        for (auto &p : files_under("/usr/share/common-licenses", true, is_plain_text)) text.push_back(p);
        return std::vector<std::vector<std::filesystem::path>>{files_under("/usr/include", true, is_header),
                                                                files_under("/usr/bin", false, any_file),
                                                                std::move(text), std::move(libs)};
    }();
    Bytes out;
    out.reserve(n + 512);
    // One position per source, because the lists differ in length: when one runs out, the others
    // go on taking turns.
    std::vector<std::size_t> next(sources.size(), 0);
    // Ends when n bytes are reached or when a full round adds no file. Without the second
    // condition, a machine with few files would loop forever.
    for (bool more = true; more && out.size() < n;) {
        more = false;
        for (std::size_t k = 0; k < sources.size() && out.size() < n; ++k)
            if (next[k] < sources[k].size()) {
                append_tar_member(out, sources[k][next[k]++], n);
                more = true;
            }
    }
    // All or nothing: a shorter buffer would be measured under a name that claims n bytes, and the
    // cases index the data up to n.
    if (out.size() < n) out.clear();  // not enough files here
    // Taking the smaller size keeps an emptied result empty; a plain resize to n would fill it
    // with zeros and make it look like a real corpus.
    out.resize(std::min(out.size(), n));
    return out;
}

// Whether the corpus can be built at `n` bytes; says so once where not.
bool have_real_files(std::size_t n) {
    // Builds the corpus during registration and leaves it in the cache, so the cases themselves
    // find it ready.
    if (!data(Kind::Files, n).empty()) return true;
    static bool said = false;
    if (!said)
        std::fprintf(stderr, "note: too few files under /usr/include, /usr/bin, /usr/share and /usr/lib "
                             "for the real-file corpus; its cases are left out\n");
    said = true;
    return false;
}

// ---- the printable encoding over whole buffers ----------------------------------
// Each form of the whole-buffer kernels beside the group-by-group reference.
// Encoding reads the data; decoding reads its encoded text (the bytes
// processed are the input of each).

void register_codec(Kind kind, std::size_t n) {
    namespace core = zorvek::core;
    const std::string tail = std::string("/") + name_of(kind) + "/" + std::to_string(n);
    // Encoding and decoding use different shares of the data. For n = 4096, encoding takes 1365
    // groups of 3 bytes; decoding takes 4096 characters, which are 1024 groups made from the first
    // 3072 bytes.
    const std::size_t groups = n / 3, chars = n / 4 * 4;
    // One implementation of the kernel pair, with the CPU feature bits it needs; zero means that
    // it is registered on any processor.
    struct Form {
        const char *name;
        core::EncodeGroupsFn encode;
        core::DecodeGroupsFn decode;
        unsigned needs;
    };
    const Form forms[] = {{"zorvek", &core::encode_groups, &core::decode_groups, 0},
                          {"portable", &core::encode_groups_portable, &core::decode_groups_portable, 0},
                          {"ssse3", &core::encode_groups_ssse3, &core::decode_groups_ssse3, zorvek::cpu::kSsse3},
                          {"avx2", &core::encode_groups_avx2, &core::decode_groups_avx2, zorvek::cpu::kAvx2}};
    for (const Form &f : forms) {
        // Every needed bit must be present. Without this test, the ssse3 or avx2 kernels would be
        // called on a processor that lacks their instructions.
        if ((zorvek::cpu::read_features().bits & f.needs) != f.needs) continue;
        // The lambda copies f, as it must: the forms array is a local of this function and is gone
        // when the case runs.
        add(std::string("encode-buffer/") + f.name + tail, [=](benchmark::State &s) {
            copying(s, kind, n, groups * 4, [groups, f](const std::uint8_t *in, std::uint8_t *out) {
                f.encode(in, groups, out);
                return out[0];
            });
        });
        add(std::string("decode-buffer/") + f.name + tail, [=](benchmark::State &s) {
            const Bytes &plain = data(kind, n);
            Bytes text(chars / 4 * 4 + 4);
            // Prepared before the timed loop and by the same function for each form, so all
            // decoders read identical, properly encoded text.
            core::encode_groups(plain.data(), chars / 4, text.data());
            Bytes out(chars / 4 * 3 + 16);
            for (auto _ : s) {
                benchmark::DoNotOptimize(f.decode(text.data(), chars / 4, out.data()));
                benchmark::ClobberMemory();
            }
            // Counts the characters read, not the bytes produced, which are three quarters of
            // that.
            s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(chars));
        });
    }
    add("encode-buffer/reference" + tail, [=](benchmark::State &s) {
        copying(s, kind, n, groups * 4, [groups](const std::uint8_t *in, std::uint8_t *out) {
            for (std::size_t g = 0; g < groups; ++g) zb::baseline::encode_group(in + 3 * g, out + 4 * g);
            return out[0];
        });
    });
    // The same text and the same count as the forms above, but decoded by one baseline call per
    // group.
    add("decode-buffer/reference" + tail, [=](benchmark::State &s) {
        const Bytes &plain = data(kind, n);
        Bytes text(chars / 4 * 4 + 4);
        core::encode_groups(plain.data(), chars / 4, text.data());
        Bytes out(chars / 4 * 3 + 16);
        for (auto _ : s) {
            for (std::size_t g = 0; g < chars / 4; ++g) zb::baseline::decode_group(text.data() + 4 * g, out.data() + 3 * g);
            benchmark::ClobberMemory();
        }
        s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(chars));
    });
}

// ---- packing on several threads ----------------------------------------------------
// zorvek::pack(in, out, threads) for 1, 2, 4 and 8 threads ("t1" ... "t8").

void register_pack_threads(Kind kind, std::size_t n) {
    const std::string tail = std::string("/") + name_of(kind) + "/" + std::to_string(n);
    for (unsigned t : {1u, 2u, 4u, 8u})
        add("pack-threads/t" + std::to_string(t) + tail, [=](benchmark::State &s) {
            const Bytes &in = data(kind, n);
            Bytes out(zorvek::pack_bound(n));
            for (auto _ : s) {
                benchmark::DoNotOptimize(zorvek::pack(in, out, t));
                benchmark::ClobberMemory();
            }
            // The rate rests on elapsed time through UseRealTime below. By default the library
            // uses the main thread's CPU time, which would leave out work done on other threads
            // and flatter the higher counts.
            s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(n));
        })->UseRealTime();
}

// Adds the corpus, whole-buffer and threaded cases. Availability is asked for each size
// separately, so a machine with a small corpus still gets the smaller Files cases when 64 MiB
// cannot be filled.
void register_additions() {
    const std::size_t sizes[] = {4096, std::size_t{256} * 1024, std::size_t{64} << 20};
    for (std::size_t n : sizes)
        if (have_real_files(n)) register_throughput(Kind::Files, n);
    for (std::size_t n : sizes)
        for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs, Kind::Files})
            if (kind != Kind::Files || have_real_files(n)) register_codec(kind, n);
    // Larger sizes than above, starting at 1 MiB, so that the cost of using several threads has
    // enough work to be set against.
    for (std::size_t n : {std::size_t{1} << 20, std::size_t{16} << 20, std::size_t{64} << 20})
        for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs, Kind::Files})
            if (kind != Kind::Files || have_real_files(n)) register_pack_threads(kind, n);
}

}  // namespace

// The order matters: the baselines are checked first, then all cases are registered, and only then
// are the arguments read and the selected cases run. A case registered after the run call would
// not be measured.
int main(int argc, char **argv) {
    if (const char *wrong = wrong_baseline()) {
        std::fprintf(stderr, "zorvek32_bench: the %s baseline differs from the tests' oracle; "
                             "its ratios would mean nothing\n", wrong);
        return 1;
    }
    for (std::size_t n : {std::size_t{4096}, std::size_t{256} * 1024, std::size_t{64} << 20})
        for (Kind kind : {Kind::Random, Kind::Text, Kind::Runs}) register_throughput(kind, n);
    // Each size is four times the last: 16, 64, 256 and so on up to 64 MiB, twelve sizes in all.
    for (std::size_t n = 16; n <= (std::size_t{64} << 20); n *= 4) register_per_call(n);
    register_group_calls();
    register_additions();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistake, and the
    // program stops before a long run with unintended settings.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
