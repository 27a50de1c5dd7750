// SPDX-License-Identifier: MIT
// Packing on several threads, in segments cut where every parse starts a
// chunk (pack_threads.h).  The calling thread packs segment 0 in place;
// each other thread packs its segment into scratch memory of its own and,
// once the calling thread has added up the sizes, copies its chunks to
// their place in the output.  Scratch memory comes in huge pages where the
// system has them: faulting in 4 KiB pages would cost as much as packing.
#include "pack_threads.h"

#include "core.h"

#include <algorithm>
#include <array>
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

// At most this many threads, whatever the caller asks for.
constexpr unsigned kMaxThreads = 64;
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

void pack_into_scratch(const std::uint8_t *in, Segment &s) noexcept {
    s.at = s.scratch.get(core::pack_bound(s.end - s.begin));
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

std::size_t pack_segments(const std::uint8_t *in, std::size_t n, std::uint8_t *out, std::size_t out_size,
                          unsigned threads, std::size_t min_segment) noexcept {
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

    (void)out_size;  // segment 0 packs in place, the others in scratch memory
    std::latch packed(static_cast<std::ptrdiff_t>(count - 1)), placed(1);
    bool failed = false;  // written before `placed` opens, read after
    std::array<std::thread, kMaxThreads> workers;
    for (std::size_t k = 1; k < count; ++k) {
        try {
            workers[k] = std::thread([&, k] {
                pack_into_scratch(in, seg[k]);
                packed.count_down();
                placed.wait();
                if (!failed && seg[k].size > 0) std::memcpy(out + seg[k].offset, seg[k].at, seg[k].size);
            });
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
    }
    for (std::size_t k = 1; k < count; ++k)
        if (!workers[k].joinable()) {  // no thread could be started for it
            pack_into_scratch(in, seg[k]);
            packed.count_down();
        }
    seg[0].size = core::pack(in, seg[0].end, out);
    packed.wait();
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
        seg[k].offset = total;
        total += seg[k].size;
        failed |= k > 0 && !seg[k].at;
    }
    placed.count_down();
    for (std::size_t k = 1; k < count; ++k) {
        if (workers[k].joinable())
            workers[k].join();
        else if (!failed && seg[k].size > 0)
            std::memcpy(out + seg[k].offset, seg[k].at, seg[k].size);
    }
    // Without scratch memory for every segment, the calling thread packs
    // the whole input itself.
    return failed ? core::pack(in, n, out) : total;
}

}  // namespace zorvek::detail
