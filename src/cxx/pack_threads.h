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

// Packs in[0 .. n) into out (out_size >= pack_bound(n) bytes, of which it
// writes only the packed ones) on up to `threads` threads, the calling one
// among them; the bytes are those of one pack.  Uses the calling thread
// alone for short inputs or where no cut point is found, and packs a
// segment itself where no thread can be started for it.  Returns the
// packed size.  Each thread gets at least `min_segment` bytes (tests and
// fuzzers make it small, to meet many cuts in little data).
inline constexpr std::size_t kMinSegment = 256 * 1024;
std::size_t pack_segments(const std::uint8_t *in, std::size_t n, std::uint8_t *out, std::size_t out_size,
                          unsigned threads, std::size_t min_segment = kMinSegment) noexcept;

}  // namespace zorvek::detail

#endif
