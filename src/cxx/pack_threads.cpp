// SPDX-License-Identifier: MIT
// Packing on several threads, in segments cut where every parse starts a
// chunk (pack_threads.h).  There are a few segments for each thread, taken
// in turn by whichever thread is free, so that a slow thread (or a costly
// stretch of data) holds up little.  Segment 0 is packed in place, every
// other one into scratch memory of its own; once all are packed and the
// calling thread has added up their sizes, the threads copy them to their
// places in the output, again taking them in turn.  Scratch memory comes in
// huge pages where the system has them: faulting in 4 KiB pages would cost
// as much as packing.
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

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zorvek::detail {
namespace {

// At most this many threads, whatever the caller asks for, and this many
// segments for each.
constexpr unsigned kMaxThreads = 64;
constexpr unsigned kSegmentsPerThread = 4;
constexpr std::size_t kMaxSegments = kMaxThreads * kSegmentsPerThread;
// How far past the ideal place a cut point is looked for.
constexpr std::size_t kCutSearch = 256 * 1024;

inline bool is_cut(const std::uint8_t *in, std::size_t p) { return in[p - 1] != in[p] && in[p] == in[p + 1]; }

// A block of scratch memory, released when it goes.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { release(); }

    // Returns the block, or null where the system refuses it.
    std::uint8_t *get(std::size_t size) noexcept {
        release();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr std::size_t kHuge = 2 * 1024 * 1024;
        mapped_ = (size + 2 * kHuge - 1) / kHuge * kHuge;
        void *p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            mapped_ = 0;
            return nullptr;
        }
        map_ = static_cast<std::uint8_t *>(p);
        auto *aligned = reinterpret_cast<std::uint8_t *>(
            (reinterpret_cast<std::uintptr_t>(map_) + kHuge - 1) / kHuge * kHuge);
        ::madvise(aligned, mapped_ - static_cast<std::size_t>(aligned - map_), MADV_HUGEPAGE);
        return aligned;
#else
        heap_.reset(new (std::nothrow) std::uint8_t[size]);
        return heap_.get();
#endif
    }

private:
    void release() noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (map_) ::munmap(map_, mapped_);
        map_ = nullptr;
        mapped_ = 0;
#else
        heap_.reset();
#endif
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    std::uint8_t *map_ = nullptr;
    std::size_t mapped_ = 0;
#else
    std::unique_ptr<std::uint8_t[]> heap_;
#endif
};

struct Segment {
    std::size_t begin = 0, end = 0;
    Scratch scratch;
    std::uint8_t *at = nullptr;  // where it was packed; null: no scratch memory
    std::size_t size = 0;        // packed size
    std::size_t offset = 0;      // where its chunks go in the whole output
};

void pack_segment(const std::uint8_t *in, Segment &s, std::uint8_t *out, bool first) noexcept {
    s.at = first ? out : s.scratch.get(core::pack_bound(s.end - s.begin));
    if (s.at) s.size = core::pack(in + s.begin, s.end - s.begin, s.at);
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
    const std::size_t most = n / std::max<std::size_t>(min_segment, 1);
    const std::size_t workers_wanted = std::min<std::size_t>({threads, kMaxThreads, most});
    if (workers_wanted <= 1) return core::pack(in, n, out);
    const std::size_t parts = std::min(workers_wanted * kSegmentsPerThread, most);

    // Cut near k * n / parts; a part without a cut point joins the one before.
    std::array<Segment, kMaxSegments> segments;  // about 16 KiB
    auto *seg = &segments;
    std::size_t count = 0, begin = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t ideal = std::max(k * (n / parts), begin + 1);
        const std::size_t limit = std::min((k + 1) * (n / parts), ideal + kCutSearch);
        const std::size_t p = next_cut(in, n, ideal, limit);
        if (p >= limit) continue;
        (*seg)[count].begin = begin;
        (*seg)[count++].end = p;
        begin = p;
    }
    (*seg)[count].begin = begin;
    (*seg)[count++].end = n;
    if (count == 1) return core::pack(in, n, out);

    // Every thread (this one too) packs segments, then copies them out.
    const std::size_t helpers = std::min(workers_wanted, count) - 1;
    std::atomic<std::size_t> next_pack{0}, next_copy{1};
    std::latch packed(static_cast<std::ptrdiff_t>(helpers + 1)), placed(1);
    bool failed = false;  // written before `placed` opens, read after
    auto pack_all = [&] {
        for (std::size_t k; (k = next_pack.fetch_add(1, std::memory_order_relaxed)) < count;)
            pack_segment(in, (*seg)[k], out, k == 0);
        packed.count_down();
    };
    auto copy_all = [&] {
        if (failed) return;
        for (std::size_t k; (k = next_copy.fetch_add(1, std::memory_order_relaxed)) < count;) {
            const Segment &s = (*seg)[k];
            if (s.size > 0) std::memcpy(out + s.offset, s.at, s.size);
        }
    };
    std::array<std::thread, kMaxThreads> workers;
    for (std::size_t w = 0; w < helpers; ++w) {
        try {
            workers[w] = std::thread([&] {
                pack_all();
                placed.wait();
                copy_all();
            });
        } catch (const std::system_error &) {
            packed.count_down();  // one helper fewer: this thread does its share
        } catch (const std::bad_alloc &) {
            packed.count_down();
        }
    }
    pack_all();
    packed.wait();
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
        Segment &s = (*seg)[k];
        s.offset = total;
        total += s.size;
        failed |= !s.at;
    }
    placed.count_down();
    copy_all();
    for (std::size_t w = 0; w < helpers; ++w)
        if (workers[w].joinable()) workers[w].join();
    // Without scratch memory for every segment, this thread packs the whole
    // input itself.
    return failed ? core::pack(in, n, out) : total;
}

}  // namespace zorvek::detail
