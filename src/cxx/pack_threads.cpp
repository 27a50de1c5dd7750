// SPDX-License-Identifier: MIT
// Packing on several threads, in segments cut where every parse starts a
// chunk (pack_threads.h), straight into the caller's output.
//
// Each segment is packed at the place it would take if every segment before
// it packed to its bound, so no two can touch each other's room (the
// bounds add up to no more than the output holds; a segment at the end that
// would not fit is packed into a heap block of its own, and a short last
// segment is cut off for that, so such a block stays small).  Once all are
// packed, the threads move the segments down to their places, again taking
// them in turn.  Every move goes down, and the place of segment k ends where
// the room of segment k + 1 starts, so a move can only cover the packed
// bytes of segments before it: it waits until those have moved.
//
// Where the caller leaves the choice (the default least segment), this
// thread first packs a stretch at the start, where it belongs in the output,
// and times it: from the time the rest would take alone it picks as many
// threads as pay for their start (none for data that packs fast enough).
#include "pack_threads.h"

#include "core.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvek::detail {
namespace {

// At most this many threads, whatever the caller asks for, and this many
// segments for each.
constexpr unsigned kMaxThreads = 64;
constexpr unsigned kSegmentsPerThread = 8;
constexpr std::size_t kMaxSegments = kMaxThreads * kSegmentsPerThread + 1;
// How far past the ideal place a cut point is looked for.
constexpr std::size_t kCutSearch = 64 * 1024;
// Each thread started should have at least this much work (a thread's
// start and join cost some tens of microseconds; the moves after packing
// cost a little more).
constexpr std::chrono::nanoseconds kThreadWork{150'000};
// How much of a segment moves at a time.
constexpr std::size_t kPiece = 64 * 1024;
// The least segment when the thread count is picked from the time.
constexpr std::size_t kLeastAutoSegment = 16 * 1024;
// The last segment is cut off within this much of the end where it can be,
// and at no fewer bytes than kTailLeast: the bounds then fit in the output
// (see above), and it can be packed in a small block of its own.
constexpr std::size_t kTail = 64 * 1024;
constexpr std::size_t kTailLeast = 1024;

inline bool is_cut(const std::uint8_t *in, std::size_t p) { return in[p - 1] != in[p] && in[p] == in[p + 1]; }

#if defined(__SSE2__)
// Bit i set where q + i is a cut point; reads in[q - 1 .. q + 16].
inline unsigned cut_mask(const std::uint8_t *in, std::size_t q) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + q - 1));
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + q));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + q + 1));
    const __m128i pair = _mm_cmpeq_epi8(at, after);
    const __m128i same_before = _mm_cmpeq_epi8(before, at);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(same_before, pair)));
}
#endif

struct Segment {
    std::size_t begin = 0, end = 0;
    std::uint8_t *at = nullptr;  // where it is packed
    std::size_t size = 0;        // packed size
    bool in_output = false;      // `at` lies in the output, not in a block of its own
    std::unique_ptr<std::uint8_t[]> block;
};

// Everything the threads share for one call.  Each thread takes the next
// segment to pack, and before that every move that is ready: a segment can
// move once it and all segments before it are packed (its place is then
// known), so that most moves are made while the other threads still pack
// and while the bytes are still in cache.  A segment moves a piece at a
// time, front to back, and says how far it has got: a piece of a later one
// waits only for the bytes it writes over.
struct Job {
    const std::uint8_t *in = nullptr;
    std::uint8_t *base = nullptr;  // where segment 0 goes
    std::array<Segment, kMaxSegments> segments;
    std::size_t count = 0;
    std::atomic<std::size_t> next_pack{0}, next_move{0};
    std::array<std::atomic<bool>, kMaxSegments> packed{};
    std::atomic<std::size_t> packed_front{0};  // segments [0, packed_front) are packed
    std::array<std::atomic<std::size_t>, kMaxSegments> progress{};  // bytes moved

    void work() noexcept {
        for (;;) {
            for (std::size_t m = next_move.load(); m < packed_front.load();)
                if (next_move.compare_exchange_weak(m, m + 1)) move(m);
            const std::size_t k = next_pack.fetch_add(1);
            if (k >= count) break;
            Segment &s = segments[k];
            s.size = core::pack(in + s.begin, s.end - s.begin, s.at);
            packed[k].store(true);
            // Move the front past every packed segment (whichever thread
            // packed the one it stopped at goes on from there).
            for (std::size_t f = packed_front.load(); f < count && packed[f].load();)
                if (packed_front.compare_exchange_weak(f, f + 1)) {
                    ++f;
                    packed_front.notify_all();
                }
        }
        for (std::size_t m; (m = next_move.fetch_add(1)) < count;) {
            for (std::size_t f; (f = packed_front.load()) <= m;) packed_front.wait(f);
            move(m);
        }
    }

    void move(std::size_t k) noexcept {
        const Segment &s = segments[k];
        std::size_t offset = 0;
        for (std::size_t j = 0; j < k; ++j) offset += segments[j].size;
        std::uint8_t *const to = base + offset;
        if (s.at == to) {
            publish(k, s.size);
            return;
        }
        for (std::size_t done = 0; done < s.size;) {
            const std::size_t length = std::min(kPiece, s.size - done);
            std::uint8_t *const piece = to + done, *const piece_end = piece + length;
            for (std::size_t j = k; j-- > 0;) {
                const Segment &o = segments[j];
                if (!o.in_output) continue;
                if (o.at < piece_end && o.at + o.size > piece) {
                    const auto need = std::min<std::size_t>(o.size, static_cast<std::size_t>(piece_end - o.at));
                    for (std::size_t v; (v = progress[j].load(std::memory_order_acquire)) < need;)
                        progress[j].wait(v, std::memory_order_acquire);
                }
                if (o.at <= piece) break;  // those before lie below the piece
            }
            std::memmove(piece, s.at + done, length);
            done += length;
            publish(k, done);
        }
    }

    void publish(std::size_t k, std::size_t moved) noexcept {
        progress[k].store(moved, std::memory_order_release);
        progress[k].notify_all();
    }
};

}  // namespace

std::size_t next_cut(const std::uint8_t *in, std::size_t n, std::size_t from, std::size_t limit) noexcept {
    const std::size_t stop = std::min(limit, n >= 1 ? n - 1 : 0);
    std::size_t p = std::max<std::size_t>(from, 1);
#if defined(__SSE2__)
    for (; p + 16 <= stop; p += 16)
        if (const unsigned mask = cut_mask(in, p)) return p + static_cast<std::size_t>(__builtin_ctz(mask));
#endif
    for (; p < stop; ++p)
        if (is_cut(in, p)) return p;
    return limit;
}

std::size_t last_cut(const std::uint8_t *in, std::size_t n, std::size_t floor) noexcept {
    floor = std::max<std::size_t>(floor, 1);
    if (n < 3 || n - 2 < floor) return 0;
    std::size_t top = n - 2;  // the candidates left are [floor, top]
#if defined(__SSE2__)
    while (top >= floor + 15) {
        const std::size_t q = top - 15;
        if (const unsigned mask = cut_mask(in, q)) return q + 31 - static_cast<std::size_t>(__builtin_clz(mask));
        if (q == floor) return 0;
        top = q - 1;
    }
#endif
    for (std::size_t p = top;; --p) {
        if (is_cut(in, p)) return p;
        if (p == floor) return 0;
    }
}

std::size_t pack_segments(const std::uint8_t *in, std::size_t n, std::uint8_t *out, unsigned threads,
                          std::size_t min_segment, std::size_t probe) noexcept {
    const bool automatic = min_segment == 0;
    const std::size_t least = automatic ? kLeastAutoSegment : min_segment;
    std::size_t workers = std::min<std::size_t>({threads, kMaxThreads, n / least});
    if (workers <= 1) return core::pack(in, n, out);

    // What this thread packs first, in its place: the timed stretch.
    std::size_t head = 0, head_size = 0;
    if (probe > 0 && n > 2 * probe) {
        const std::size_t p = next_cut(in, n, probe, probe + kCutSearch);
        if (p < probe + kCutSearch) {
            const auto start = std::chrono::steady_clock::now();
            head_size = core::pack(in, p, out);
            const auto took = std::chrono::steady_clock::now() - start;
            head = p;
            if (automatic) {
                // The time the rest would take on this thread alone.
                const double rest = std::chrono::duration<double, std::nano>(took).count() *
                                    static_cast<double>(n - head) / static_cast<double>(head);
                const double pay = static_cast<double>(kThreadWork.count());
                workers = std::min<std::size_t>(workers, static_cast<std::size_t>(rest / pay));
            }
        }
    }
    std::uint8_t *const base = out + head_size;
    const std::size_t rest = n - head;
    const auto alone = [&] { return head_size + core::pack(in + head, rest, base); };
    if (workers <= 1) return alone();

    // Cut near k * rest / parts; a part without a cut point joins the one
    // before.  Then a short last segment, where there is a cut near the end.
    std::size_t parts = std::min(workers * kSegmentsPerThread, std::max<std::size_t>(rest / least, 1));
    const std::size_t step = rest / parts;
    const std::unique_ptr<Job> job(new (std::nothrow) Job);  // about 20 KiB: not on the stack
    if (!job) return alone();
    job->in = in;
    job->base = base;
    auto &seg = job->segments;
    std::size_t count = 0, begin = head;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t ideal = std::max(head + k * step, begin + 1);
        const std::size_t limit = std::min(head + (k + 1) * step, ideal + kCutSearch);
        const std::size_t p = next_cut(in, n, ideal, limit);
        if (p >= limit) continue;
        seg[count].begin = begin;
        seg[count++].end = p;
        begin = p;
    }
    if (n - begin > 2 * kTailLeast) {
        const std::size_t floor = std::max(begin + 1, n > kTail ? n - kTail : 0);
        const std::size_t p = last_cut(in, n - kTailLeast + 2, floor);
        if (p > 0) {
            seg[count].begin = begin;
            seg[count++].end = p;
            begin = p;
        }
    }
    seg[count].begin = begin;
    seg[count++].end = n;
    if (count == 1) return alone();
    job->count = count;

    // Places in the output while the bounds fit; after the first one that
    // does not, blocks of their own (a move then only ever goes down).
    const std::size_t room = core::pack_bound(n) - head_size;
    std::size_t at = 0;
    bool fits = true;
    for (std::size_t k = 0; k < count; ++k) {
        Segment &s = seg[k];
        const std::size_t bound = core::pack_bound(s.end - s.begin);
        fits = fits && bound <= room - at;
        if (fits) {
            s.at = base + at;
            s.in_output = true;
            at += bound;
        } else {
            s.block.reset(new (std::nothrow) std::uint8_t[bound]);
            if (!s.block) return alone();
            s.at = s.block.get();
        }
    }

    // Every thread (this one too) packs and moves segments.
    const std::size_t helpers = std::min(workers, count) - 1;
    std::array<std::thread, kMaxThreads> pool;
    for (std::size_t w = 0; w < helpers; ++w) {
        try {
            pool[w] = std::thread([j = job.get()] { j->work(); });
        } catch (const std::system_error &) {
            break;  // fewer helpers: the others do their share
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    job->work();
    for (std::size_t w = 0; w < helpers; ++w)
        if (pool[w].joinable()) pool[w].join();
    std::size_t total = head_size;
    for (std::size_t k = 0; k < count; ++k) total += seg[k].size;
    return total;
}

}  // namespace zorvek::detail
