// SPDX-License-Identifier: MIT
// Packing on several threads, in segments cut where every parse starts a
// chunk (pack_threads.h).  Each thread packs its segment into scratch
// memory of its own; once all sizes are known, each copies its chunks to
// their place in the output.  The first segment is packed in place by the
// calling thread.
#include "pack_threads.h"

#include "core.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace zorvek::detail {
namespace {

// At most this many threads, whatever the caller asks for.
constexpr unsigned kMaxThreads = 64;
// How far past the ideal place a cut point is looked for.
constexpr std::size_t kCutSearch = 256 * 1024;

inline bool is_cut(const std::uint8_t *in, std::size_t p) { return in[p - 1] != in[p] && in[p] == in[p + 1]; }

struct Segment {
    std::size_t begin = 0, end = 0;
    std::unique_ptr<std::uint8_t[]> scratch;  // where it was packed (none: in place)
    std::size_t size = 0;                     // packed size
    std::size_t offset = 0;                   // packed offset in the whole output
    bool failed = false;                      // no scratch memory
};

void pack_into_scratch(const std::uint8_t *in, Segment &s) noexcept {
    const std::size_t n = s.end - s.begin;
    s.scratch.reset(new (std::nothrow) std::uint8_t[core::pack_bound(n)]);
    if (!s.scratch) {
        s.failed = true;
        return;
    }
    s.size = core::pack(in + s.begin, n, s.scratch.get());
}

void copy_out(const Segment &s, std::uint8_t *out) noexcept {
    if (s.scratch && s.size > 0) std::memcpy(out + s.offset, s.scratch.get(), s.size);
}

}  // namespace

std::size_t next_cut(const std::uint8_t *in, std::size_t n, std::size_t from, std::size_t limit) noexcept {
    const std::size_t stop = std::min(limit, n >= 1 ? n - 1 : 0);
    for (std::size_t p = std::max<std::size_t>(from, 1); p < stop; ++p)
        if (is_cut(in, p)) return p;
    return limit;
}

std::size_t last_cut(const std::uint8_t *in, std::size_t n, std::size_t floor) noexcept {
    floor = std::max<std::size_t>(floor, 1);
    for (std::size_t p = n >= 2 ? n - 2 : 0; p >= floor && p > 0; --p)
        if (is_cut(in, p)) return p;
    return 0;
}

std::size_t pack_segments(const std::uint8_t *in, std::size_t n, std::uint8_t *out, unsigned threads,
                          std::size_t min_segment) noexcept {
    const std::size_t wanted = std::min<std::size_t>({threads, kMaxThreads, n / std::max<std::size_t>(min_segment, 1)});
    if (wanted <= 1) return core::pack(in, n, out);

    // Cut near k * n / wanted; a part without a cut point joins the one before.
    std::array<Segment, kMaxThreads> seg;
    std::size_t count = 0, begin = 0;
    for (std::size_t k = 1; k < wanted; ++k) {
        const std::size_t ideal = std::max(k * (n / wanted), begin + 1);
        const std::size_t limit = std::min((k + 1) * (n / wanted), ideal + kCutSearch);
        const std::size_t p = next_cut(in, n, ideal, limit);
        if (p >= limit) continue;
        seg[count].begin = begin;
        seg[count++].end = p;
        begin = p;
    }
    seg[count].begin = begin;
    seg[count++].end = n;
    if (count == 1) return core::pack(in, n, out);

    // Segments 1.. on their own threads (or this one, where none starts),
    // segment 0 in place on this one.
    std::latch packed(static_cast<std::ptrdiff_t>(count - 1)), placed(1);
    bool failed = false;  // written before `placed` opens, read after
    std::array<std::thread, kMaxThreads> workers;
    std::array<bool, kMaxThreads> started{};
    for (std::size_t k = 1; k < count; ++k) {
        try {
            workers[k] = std::thread([&, k] {
                pack_into_scratch(in, seg[k]);
                packed.count_down();
                placed.wait();
                if (!failed) copy_out(seg[k], out);
            });
            started[k] = true;
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
    }
    for (std::size_t k = 1; k < count; ++k)
        if (!started[k]) {
            pack_into_scratch(in, seg[k]);
            packed.count_down();
        }
    seg[0].size = core::pack(in, seg[0].end, out);
    packed.wait();
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
        seg[k].offset = total;
        total += seg[k].size;
        failed |= seg[k].failed;
    }
    placed.count_down();
    for (std::size_t k = 1; k < count; ++k)
        if (!started[k] && !failed) copy_out(seg[k], out);
    for (std::size_t k = 1; k < count; ++k)
        if (started[k]) workers[k].join();
    return failed ? core::pack(in, n, out) : total;
}

}  // namespace zorvek::detail
