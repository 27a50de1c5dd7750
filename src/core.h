// SPDX-License-Identifier: MIT
// Internal kernels of zorvek32, shared by the exported C functions and by
// every other front end of the library.  Lengths here are std::size_t, so a
// kernel never truncates a long buffer; the exported functions narrow their
// 32-bit arguments to these.  Each transform exists once, here.
//
// Where the code lives:
//  - One folder per family (scramble/, checksum/, encode/, pack/), one file
//    per kernel in it, and the family's exported C functions in a file of
//    their own or beside the one kernel they call.
//  - The instruction set every build of the target may assume (SSE2 on
//    x86-64, nothing beyond i686 for the 32-bit DLL) is used inline, under
//    `#if defined(__SSE2__)`, in the kernel's own file: that is its portable
//    form.
//  - Instruction sets chosen at run time (SSSE3, AVX2, PCLMUL, VPCLMULQDQ)
//    live only in processor-specific files, one function per form with its
//    `target` attribute: the family's `*_x86.cpp`, or a file per form where
//    the forms are large (checksum/crc_clmul.cpp and crc_vpclmul.cpp, with
//    the arithmetic and helpers they share in checksum/crc_fold.h;
//    pack/pack_avx2.cpp).  The portable file picks the form (x86/cpu.h: an
//    ifunc with glibc, cpuid at the call elsewhere).
#ifndef ZORVEK32_SRC_CORE_H
#define ZORVEK32_SRC_CORE_H

#include "zorvek32.h"

#include <array>
#include <cstddef>
#include <cstdint>

// On every exported definition: callers on 32-bit Windows may hand over a
// stack aligned to 4 bytes only, while the code GCC makes for the module
// (the processor-specific kernels included) assumes 16, so each export
// realigns it on entry.  Nothing elsewhere: x86-64 and Linux callers keep
// the stack aligned, and so does code GCC builds, so the kernels rely on
// the export (or the GCC-built test) that called them.
#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define ZV_ENTRY __attribute__((force_align_arg_pointer))
#else
#define ZV_ENTRY
#endif

namespace zorvek::core {

// ---- scramblers -----------------------------------------------------------

// Length L and byte sum S (mod 2^32, bytes read unsigned) of a key.
struct KeyInfo {
    std::size_t length;
    std::uint32_t sum;
};
KeyInfo measure_key(const char *nul_terminated_key) noexcept;
KeyInfo measure_key(const std::uint8_t *key, std::size_t length) noexcept;

// The 50 key-stream lengths; constant data that scrambled buffers depend on.
inline constexpr std::size_t kStreamLengthCount = 50;
extern const std::int32_t StreamLengthTable[kStreamLengthCount];

// Key-stream period n for a key sum S.
std::size_t stream_length(std::uint32_t key_sum) noexcept;

// Writes the first `count` bytes (count <= the period) of the key stream of a
// non-empty key: a = S mod 256; per byte a += K(j), stream[j] = K(j) ^ a.
void build_stream(std::uint8_t *stream, std::size_t count,
                  const std::uint8_t *key, KeyInfo info) noexcept;

// buffer[j] ^= stream[j] for the first `count` bytes (count <= the period)
// of the same key stream, without writing the stream anywhere: for buffers
// within one period.
void xor_stream(std::uint8_t *buffer, std::size_t count,
                const std::uint8_t *key, KeyInfo info) noexcept;

// buffer[j] ^= pattern[(phase + j) mod period], j < length.  period > 0,
// phase < period.  Serves both XOR scramblers.
void xor_pattern(std::uint8_t *buffer, std::size_t length,
                 const std::uint8_t *pattern, std::size_t period,
                 std::size_t phase) noexcept;

// Block size b = ((S + L) mod 16) + 2 of the block-reversal scrambler.
unsigned reversal_block_size(KeyInfo info) noexcept;

// Reverses the bytes inside consecutive blocks of `block` bytes (2..17); the
// last block is shortened to what remains.
void reverse_blocks(std::uint8_t *buffer, std::size_t length,
                    unsigned block) noexcept;

// ---- checksum -------------------------------------------------------------

// The byte-wise CRC-16/ARC table; entry 128 is 0xA001.
extern const std::array<std::uint32_t, 256> CRCTable;
// CRCSlice[k][v]: the register after the byte v followed by k zero bytes,
// from register 0 (CRCSlice[0] is CRCTable in 16 bits): the slice-by-16
// tables of the portable form and of the vector forms' last 16 bytes.
extern const std::array<std::array<std::uint16_t, 256>, 16> CRCSlice;

// Continues a CRC-16/ARC register (16 bits: below 0x10000) over `length`
// bytes.  Start with 0.
std::uint32_t crc16_update(std::uint32_t reg, const std::uint8_t *data,
                           std::size_t length) noexcept;

// ---- printable encoding ---------------------------------------------------

void encode_group(const std::uint8_t source[3], std::uint8_t target[4]) noexcept;
void decode_group(const std::uint8_t source[4], std::uint8_t target[3]) noexcept;

// Whole buffers, byte for byte what the group functions give for each group
// (forms and their selectors: encode/codec.h).  encode_groups turns
// 3 * groups bytes into 4 * groups characters.  decode_groups turns
// 4 * groups characters into 3 * groups bytes, decoding every character,
// and returns the index of the first one outside 0x20 (space) to 0x60 ('`'),
// or 4 * groups when all of them lie inside.
void encode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept;
std::size_t decode_groups(const std::uint8_t *source, std::size_t groups,
                          std::uint8_t *target) noexcept;

// ---- run-length packing ---------------------------------------------------

inline constexpr std::size_t kMaxChunk = 127;

// length + ceil(length / 3): the most Pack can write for `length` bytes.
constexpr std::size_t pack_bound(std::size_t length) noexcept {
    return ZORVEK_PACK_BOUND(length);
}

// Packs `length` bytes (never reading past them) into `target`, which must
// hold pack_bound(length) bytes.  Returns the number of bytes written.
std::size_t pack(const std::uint8_t *source, std::size_t length,
                 std::uint8_t *target) noexcept;

// Unpacks every chunk whose control byte lies before `packed_length`,
// reading each chunk in full.  No bounds: the caller guarantees room and a
// complete last chunk.  Returns the number of bytes written.
std::size_t unpack_unchecked(std::uint8_t *target, const std::uint8_t *source,
                             std::size_t packed_length) noexcept;

// ---- kernel variants ------------------------------------------------------
// The dispatched kernels pick one of these forms for the processor they run
// on (selectors: dispatch.h).  Tests and benchmarks call each form directly.
// A processor-specific form may be called only where the processor has what
// its selector asks for; built for a target without that instruction set it
// is the portable form.  "portable" is the form for the target's baseline:
// on x86-64 it already uses SSE2, and the *_sse2 forms matter only for
// 32-bit x86, whose baseline lacks SSE2.

std::uint32_t crc16_update_portable(std::uint32_t reg, const std::uint8_t *data,
                                    std::size_t length) noexcept;
std::uint32_t crc16_update_clmul(std::uint32_t reg, const std::uint8_t *data,
                                 std::size_t length) noexcept;
std::uint32_t crc16_update_vpclmul(std::uint32_t reg, const std::uint8_t *data,
                                   std::size_t length) noexcept;

void reverse_blocks_portable(std::uint8_t *buffer, std::size_t length,
                             unsigned block) noexcept;
void reverse_blocks_ssse3(std::uint8_t *buffer, std::size_t length,
                          unsigned block) noexcept;
void reverse_blocks_avx2(std::uint8_t *buffer, std::size_t length,
                         unsigned block) noexcept;

// dst[i] ^= src[i] for i < n: the inner loop of both XOR scramblers.
void xor_bytes(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept;
void xor_bytes_portable(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept;
void xor_bytes_avx2(std::uint8_t *dst, const std::uint8_t *src, std::size_t n) noexcept;

// xor_pattern's forms.
void xor_pattern_portable(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                          std::size_t period, std::size_t phase) noexcept;
void xor_pattern_avx2(std::uint8_t *buffer, std::size_t length, const std::uint8_t *pattern,
                      std::size_t period, std::size_t phase) noexcept;

std::size_t pack_portable(const std::uint8_t *source, std::size_t length,
                          std::uint8_t *target) noexcept;
std::size_t pack_sse2(const std::uint8_t *source, std::size_t length,
                      std::uint8_t *target) noexcept;
std::size_t pack_avx2(const std::uint8_t *source, std::size_t length,
                      std::uint8_t *target) noexcept;

std::size_t unpack_unchecked_portable(std::uint8_t *target, const std::uint8_t *source,
                                      std::size_t packed_length) noexcept;
std::size_t unpack_unchecked_sse2(std::uint8_t *target, const std::uint8_t *source,
                                  std::size_t packed_length) noexcept;
std::size_t unpack_unchecked_avx2(std::uint8_t *target, const std::uint8_t *source,
                                  std::size_t packed_length) noexcept;

void build_stream_portable(std::uint8_t *stream, std::size_t count,
                           const std::uint8_t *key, KeyInfo info) noexcept;
void build_stream_sse2(std::uint8_t *stream, std::size_t count,
                       const std::uint8_t *key, KeyInfo info) noexcept;
void xor_stream_portable(std::uint8_t *buffer, std::size_t count,
                         const std::uint8_t *key, KeyInfo info) noexcept;
void xor_stream_sse2(std::uint8_t *buffer, std::size_t count,
                     const std::uint8_t *key, KeyInfo info) noexcept;

// Whether this processor can run each form (cpuid, asked at each call).
bool cpu_has_clmul() noexcept;
bool cpu_has_vpclmul() noexcept;
bool cpu_has_ssse3() noexcept;
bool cpu_has_avx2() noexcept;

}  // namespace zorvek::core

#endif
