// SPDX-License-Identifier: MIT
// Packing in independent segments.  Where in[p - 1] != in[p] == in[p + 1],
// every parse of the data starts a chunk at p: a run cannot go on past
// p - 1 (the next byte differs), and a literal stops before an equal pair.
// The chunks of [0, p) depend on no byte from p on (in[p - 1] counts as
// different from what follows, as it does at the end of an input), and the
// chunks from p on depend on no byte before p.  So segments cut at such
// points, packed one by one, give exactly the bytes of one whole pack.
#ifndef ZORVEK32_SRC_CXX_PACK_THREADS_H
#define ZORVEK32_SRC_CXX_PACK_THREADS_H

#include <cstddef>
#include <cstdint>

namespace zorvek::detail {

// The first cut point p in [from, limit) of in[0 .. n) (so 1 <= p and
// p + 1 < n), or `limit` when there is none.
std::size_t next_cut(const std::uint8_t *in, std::size_t n, std::size_t from, std::size_t limit) noexcept;

// The last cut point p in [floor, n) of in[0 .. n), or 0 when there is none.
std::size_t last_cut(const std::uint8_t *in, std::size_t n, std::size_t floor) noexcept;

// Packs in[0 .. n) into out (pack_bound(n) bytes, of which it writes no
// others) on up to `threads` threads, the calling one among them; the bytes
// are those of one pack.  Returns the packed size.  With min_segment 0 it
// picks the thread count itself, from the time a first stretch takes: fewer
// threads (or none) where the work would not pay for their start.  A
// min_segment above 0 asks for exactly min(threads, n / min_segment)
// threads wherever cut points allow (tests and fuzzers make it small, to
// meet many cuts in little data).  The first stretch is the data up to the
// first cut point from `probe` on, packed first on the calling thread
// where it lies (none with probe 0, or when n <= 2 * probe).  Uses the
// calling thread alone where no cut point is found, and does the work of a
// thread that cannot be started.
inline constexpr std::size_t kProbe = 64 * 1024;
std::size_t pack_segments(const std::uint8_t *in, std::size_t n, std::uint8_t *out, unsigned threads,
                          std::size_t min_segment = 0, std::size_t probe = kProbe) noexcept;

}  // namespace zorvek::detail

#endif
