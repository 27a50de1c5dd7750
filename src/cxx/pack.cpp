// SPDX-License-Identifier: MIT
// Run-length packing for the C++ interface: bounded one-call forms, the
// validating unpacker and the incremental Packer and Unpacker, all over the
// packer and unpacker kernels of the C functions.
#include "common.h"
#include "core.h"
#include "pack_threads.h"
#include "zorvek32.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvek {
namespace {

std::size_t chunk_size(std::uint8_t control) {
    return (control & 0x80u) ? 2 : 1 + std::size_t{control};
}

// Walks the complete chunks at the start of `s` (n bytes, the first at
// stream offset `base`) and returns their length; `unpacked` gets what they
// unpack to.  Throws `over` at the first chunk that takes the output past
// `room` bytes beyond the `done` already unpacked.
std::size_t scan(const std::uint8_t *s, std::size_t n, std::size_t base, std::size_t done,
                 std::size_t room, errc over, std::size_t &unpacked) {
    std::size_t at = 0, total = 0;
    while (at < n) {
        const std::size_t size = chunk_size(s[at]);
        if (size > n - at) break;
        const std::size_t count = s[at] & 0x7Fu;
        if (count > room - total)
            throw error(over, "zorvek: packed stream: chunk at offset " + std::to_string(base + at) +
                                  (over == errc::limit_exceeded ? " exceeds the size limit of "
                                                                : " exceeds the output of ") +
                                  std::to_string(done + room) + " bytes",
                        base + at);
        total += count;
        at += size;
    }
    unpacked = total;
    return at;
}

[[noreturn]] void cut_off(std::size_t offset, std::size_t need, std::size_t have) {
    throw error(errc::truncated_stream,
                "zorvek: packed stream cut off: chunk at offset " + std::to_string(offset) +
                    " needs " + std::to_string(need) + " bytes, " + std::to_string(have) +
                    " present",
                offset);
}

// The checked length of a whole stream; throws on a cut-off last chunk.
std::size_t checked(bytes stream, std::size_t room, errc over) {
    std::size_t unpacked = 0;
    const std::size_t whole = scan(stream.data(), stream.size(), 0, 0, room, over, unpacked);
    if (whole != stream.size())
        cut_off(whole, chunk_size(stream[whole]), stream.size() - whole);
    return unpacked;
}

// How much input a Packer gathers before it packs.  A chunk's choice looks
// at most 128 bytes ahead, so every chunk that starts 128 or more bytes
// before the end of the window is the one pack() makes for the whole data.
constexpr std::size_t kWindow = 64 * 1024;
// The window per thread of a Packer on several threads.
constexpr std::size_t kThreadWindow = 1024 * 1024;
constexpr std::size_t kLookahead = core::kMaxChunk + 1;

}  // namespace

std::size_t pack(bytes in, mutable_bytes out) {
    const std::size_t need = pack_bound(in.size());
    if (out.size() < need)
        throw error(errc::output_too_small, "zorvek: pack output of " + std::to_string(out.size()) +
                                                " bytes, pack_bound " + std::to_string(need) +
                                                " needed");
    return core::pack(in.data(), in.size(), out.data());
}

std::vector<std::uint8_t> pack(bytes in) {
    std::vector<std::uint8_t> out(pack_bound(in.size()));
    out.resize(pack(in, out));
    return out;
}

std::size_t pack(bytes in, mutable_bytes out, unsigned threads) {
    const std::size_t need = pack_bound(in.size());
    if (out.size() < need)
        throw error(errc::output_too_small, "zorvek: pack output of " + std::to_string(out.size()) +
                                                " bytes, pack_bound " + std::to_string(need) +
                                                " needed");
    return detail::pack_segments(in.data(), in.size(), out.data(), threads);
}

std::vector<std::uint8_t> pack(bytes in, unsigned threads) {
    std::vector<std::uint8_t> out(pack_bound(in.size()));
    out.resize(pack(in, out, threads));
    return out;
}

std::size_t unpacked_size(bytes stream) {
    return checked(stream, no_limit, errc::limit_exceeded);
}

std::size_t unpack(bytes stream, mutable_bytes out) {
    const std::size_t size = checked(stream, out.size(), errc::output_too_small);
    core::unpack_unchecked(out.data(), stream.data(), stream.size());
    return size;
}

std::vector<std::uint8_t> unpack(bytes stream, std::size_t limit) {
    std::vector<std::uint8_t> out(checked(stream, limit, errc::limit_exceeded));
    core::unpack_unchecked(out.data(), stream.data(), stream.size());
    return out;
}

// Packs `in`, which starts and ends at chunk boundaries of the whole data,
// onto the end of `out`.
void Packer::append_packed(bytes in, std::vector<std::uint8_t> &out) const {
    const std::size_t old = out.size(), need = old + pack_bound(in.size());
    // Room to spare, doubled when it runs out: a caller that empties the
    // vector after each call then keeps one block instead of getting (and
    // faulting in) a new one whenever a call packs a few bytes more than
    // the one before.
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
    out.resize(need);
    out.resize(old + detail::pack_segments(in.data(), in.size(), out.data() + old, threads_));
}

std::size_t Packer::window_size() const noexcept {
    return threads_ > 1 ? std::min(threads_, 64u) * kThreadWindow : kWindow;
}

void Packer::update(bytes in, std::vector<std::uint8_t> &out) {
    detail::check_not_ended(finished_, "packer");
    const detail::EndOnThrow guard(finished_);
    const std::size_t window = window_size();
    while (!in.empty()) {
        if (!window_.empty() && window_.size() + in.size() >= window) {
            // Complete the window up to a cut point early in the input, so
            // that all of it packs now and the rest of the input can be
            // packed where it is.
            const std::size_t limit = std::min(in.size(), kWindow);
            const std::size_t cut = detail::next_cut(in.data(), in.size(), 1, limit);
            if (cut < limit) {
                window_.insert(window_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut));
                append_packed(window_, out);
                window_.clear();
                in = in.subspan(cut);
                continue;
            }
        }
        if (window_.empty() && in.size() >= window / 2) {
            // At a chunk boundary with half a window or more at hand: pack
            // straight from the input up to its last cut point (copying it
            // into the window would cost about as much as packing it).
            const std::size_t cut = detail::last_cut(in.data(), in.size(), in.size() / 2);
            if (cut > 0) {
                append_packed(in.first(cut), out);
                in = in.subspan(cut);
                continue;
            }
        }
        const std::size_t take = std::min(in.size(), window - window_.size());
        window_.insert(window_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
        in = in.subspan(take);
        if (window_.size() == window) drain(out, false);
    }
}

void Packer::finish(std::vector<std::uint8_t> &out) {
    detail::check_not_ended(finished_, "packer");
    const detail::EndOnThrow guard(finished_);
    drain(out, true);
    finished_ = true;
}

// Packs the window up to its last cut point (pack_threads.h), whose chunks
// are those of the whole data, and keeps the rest for more data.  Where the
// window has no cut point in its second half, packs all of it, keeps the
// chunks that are final and gives back the input they cover; the rest of
// the window is packed again with more data.
void Packer::drain(std::vector<std::uint8_t> &out, bool all) {
    const std::size_t n = window_.size();
    const std::size_t old = out.size();
    const std::size_t cut = all ? n : detail::last_cut(window_.data(), n, n / 2);
    if (cut > 0) {
        append_packed(bytes(window_).first(cut), out);
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(cut));
        return;
    }
    out.resize(old + pack_bound(n));
    std::uint8_t *chunks = out.data() + old;
    const std::size_t written = core::pack(window_.data(), n, chunks);
    std::size_t at = 0, used = 0;
    while (at < written && (all || used + kLookahead <= n)) {
        used += chunks[at] & 0x7Fu;
        at += chunk_size(chunks[at]);
    }
    out.resize(old + at);
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(used));
}

namespace {

// One step of the validating unpacker: unpacks the chunks at the start of
// `s` (n bytes) into `t` (room bytes) while each is whole and fits, in one
// walk.  A chunk is written only after both checks; a copy or fill of up to
// 32 bytes is written as 32 where the output and the input both go on that
// far (the extra bytes lie inside `t` and are overwritten by the chunks
// after it or cut off by the caller).  Returns the input read; `written`
// gets the output.
std::size_t unpack_step(const std::uint8_t *s, std::size_t n, std::uint8_t *t, std::size_t room,
                        std::size_t &written) {
    constexpr std::size_t kWide = 32;
    std::size_t at = 0, to = 0;
#if defined(__SSE2__)
    // While 129 input bytes and 128 bytes of room lie ahead, every chunk is
    // whole and fits: no checks, and no branch on the kind of chunk.  The
    // 32 bytes after the control byte are loaded either way; a fill writes
    // its first byte repeated, a copy the bytes themselves.  Longer chunks
    // go on 32 bytes at a time.
    while (n - at > 2 * 64 && room - to >= 2 * 64) {
        const std::uint8_t c = s[at];
        const std::size_t count = c & 0x7Fu;
        const bool fill = (c & 0x80u) != 0;
        const __m128i mask = _mm_set1_epi8(static_cast<char>(fill ? -1 : 0));
        const __m128i rep = _mm_and_si128(mask, _mm_set1_epi8(static_cast<char>(s[at + 1])));
        const std::uint8_t *from = s + at + 1;
        std::uint8_t *dst = t + to;
        for (std::size_t k = 0;;) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), _mm_or_si128(rep, _mm_andnot_si128(mask, a)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k + 16), _mm_or_si128(rep, _mm_andnot_si128(mask, b)));
            k += kWide;
            if (k >= count) break;
        }
        at += fill ? 2 : 1 + count;
        to += count;
    }
#endif
    while (at < n) {
        const std::uint8_t c = s[at];
        const std::size_t count = c & 0x7Fu;
        if (count > room - to) break;
        if (c & 0x80u) {
            if (n - at < 2) break;
            if (count <= kWide && room - to >= kWide)
                std::memset(t + to, s[at + 1], kWide);
            else if (count > 0)  // `t` may be null where there is no room
                std::memset(t + to, s[at + 1], count);
            at += 2;
        } else {
            if (count >= n - at) break;
            if (count <= kWide && room - to >= kWide && n - at > kWide)
                std::memcpy(t + to, s + at + 1, kWide);
            else
                detail::copy_bytes(t + to, s + at + 1, count);
            at += 1 + count;
        }
        to += count;
    }
    written = to;
    return at;
}

// How far the output is grown ahead of a step: enough for most streams'
// next stretch, small enough that the zeroed room stays in cache.
constexpr std::size_t kStep = 64 * 1024;

}  // namespace

void Unpacker::update(bytes in, std::vector<std::uint8_t> &out) {
    if (failed_) throw error(errc::bad_state, "zorvek: unpacker used after an error or finish()");
    try {
        std::size_t written = 0;
        if (partial_size_ > 0) {
            // Complete the chunk held from the last piece first.
            const std::size_t need = chunk_size(partial_[0]);
            const std::size_t take = std::min(need - partial_size_, in.size());
            detail::copy_bytes(partial_.data() + partial_size_, in.data(), take);
            partial_size_ += take;
            in = in.subspan(take);
            if (partial_size_ < need) return;
            std::size_t unpacked = 0;
            scan(partial_.data(), need, consumed_, produced_, limit_ - produced_, errc::limit_exceeded,
                 unpacked);
            const std::size_t old = out.size();
            out.resize(old + unpacked + 32);
            unpack_step(partial_.data(), need, out.data() + old, unpacked + 32, written);
            out.resize(old + written);
            consumed_ += need;
            produced_ += written;
            partial_size_ = 0;
        }
        bool filled = false;
        while (!in.empty()) {
            // Grow the output by a step (about what the input unpacks to when
            // it holds few runs, a whole step once a step has filled up, never
            // past the limit), unpack into it, and cut it back to what was
            // written.
            const std::size_t guess = filled || in.size() >= kStep ? kStep : in.size() + in.size() / 8 + 256;
            const std::size_t room = std::min(limit_ - produced_, guess);
            const std::size_t old = out.size();
            out.resize(old + room);
            const std::size_t read = unpack_step(in.data(), in.size(), out.data() + old, room, written);
            out.resize(old + written);
            consumed_ += read;
            produced_ += written;
            in = in.subspan(read);
            if (in.empty()) break;
            const std::size_t size = chunk_size(in[0]);
            if (size > in.size()) break;  // a chunk cut off by the end of the piece
            if ((in[0] & 0x7Fu) > limit_ - produced_) {
                std::size_t unused = 0;
                scan(in.data(), size, consumed_, produced_, limit_ - produced_, errc::limit_exceeded, unused);
            }
            filled = true;  // the step's room was used up: go on with another
        }
        partial_size_ = in.size();
        detail::copy_bytes(partial_.data(), in.data(), partial_size_);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void Unpacker::finish() {
    if (failed_) throw error(errc::bad_state, "zorvek: unpacker used after an error or finish()");
    failed_ = true;
    if (partial_size_ > 0) cut_off(consumed_, chunk_size(partial_[0]), partial_size_);
}

}  // namespace zorvek
