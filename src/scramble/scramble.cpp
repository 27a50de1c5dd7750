// The three key-driven scramblers: repeating-key XOR, key-stream XOR and
// block reversal.  Each works in place, keeps the length and is its own
// inverse.  The exported functions at the end narrow the 32-bit C arguments
// to the kernels.
#include "core.h"
#include "zorvek32.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zorvek::core {

// Key-stream lengths, indexed by (key sum mod 50).  Buffers scrambled with
// EncryptSubstitutionBlock can only be restored by a build with these exact
// values in this order: never change them.
const std::int32_t StreamLengthTable[kStreamLengthCount] = {
    64,   4096, 97,   1000, 257,  3001, 128,  777,  2048, 199,
    511,  1531, 333,  2999, 80,   1024, 613,  3583, 150,  2500,
    719,  1777, 255,  4001, 431,  96,   1366, 887,  3210, 65,
    2222, 509,  1601, 300,  3777, 123,  999,  2731, 448,  1901,
    73,   3333, 640,  1279, 2600, 171,  3900, 555,  1151, 2047,
};

KeyInfo measure_key(const char *key) noexcept {
    const std::size_t length = std::strlen(key);
    return measure_key(reinterpret_cast<const std::uint8_t *>(key), length);
}

KeyInfo measure_key(const std::uint8_t *key, std::size_t length) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += key[i];
    return {length, sum};
}

std::size_t stream_length(std::uint32_t key_sum) noexcept {
    return static_cast<std::size_t>(StreamLengthTable[key_sum % kStreamLengthCount]);
}

void build_stream(std::uint8_t *stream, std::size_t count,
                  const std::uint8_t *key, KeyInfo info) noexcept {
    std::uint8_t a = static_cast<std::uint8_t>(info.sum);
    std::size_t k = 0;  // j mod L, kept without dividing
    for (std::size_t j = 0; j < count; ++j) {
        a = static_cast<std::uint8_t>(a + key[k]);
        stream[j] = static_cast<std::uint8_t>(key[k] ^ a);
        if (++k == info.length) k = 0;
    }
}

void xor_pattern(std::uint8_t *buffer, std::size_t length,
                 const std::uint8_t *pattern, std::size_t period,
                 std::size_t phase) noexcept {
    std::size_t k = phase;
    for (std::size_t j = 0; j < length; ++j) {
        buffer[j] ^= pattern[k];
        if (++k == period) k = 0;
    }
}

unsigned reversal_block_size(KeyInfo info) noexcept {
    return static_cast<unsigned>((info.sum + info.length) % 16) + 2;
}

void reverse_blocks(std::uint8_t *buffer, std::size_t length,
                    unsigned block) noexcept {
    std::size_t at = 0;
    while (at < length) {
        const std::size_t n = std::min<std::size_t>(block, length - at);
        std::reverse(buffer + at, buffer + at + n);
        at += n;
    }
}

}  // namespace zorvek::core

namespace {

// Scratch blocks come from the general allocator.  The compiler may drop a
// malloc/free pair whose block it sees unused, which would hide a refusal
// from the caller; the empty asm makes the block escape so the request
// always happens.
void *scratch_alloc(std::size_t size) noexcept {
    void *block = std::malloc(size);
#if defined(__GNUC__)
    __asm__ volatile("" : : "r"(block) : "memory");
#endif
    return block;
}

}  // namespace

using namespace zorvek;

extern "C" ZORVEK_API int32_t ZORVEK_CALL EncryptXORBlock(uint8_t *buffer,
                                                          int32_t length,
                                                          const char *key) {
    const core::KeyInfo info = core::measure_key(key);
    // An empty key has no bytes to repeat: the buffer stays as it is.
    if (length <= 0 || info.length == 0) return 0;
    core::xor_pattern(buffer, static_cast<std::size_t>(length),
                      reinterpret_cast<const std::uint8_t *>(key), info.length,
                      0);
    return 0;
}

extern "C" ZORVEK_API int32_t ZORVEK_CALL
EncryptSubstitutionBlock(uint8_t *buffer, int32_t length, const char *key) {
    const core::KeyInfo info = core::measure_key(key);
    // An empty key gives no stream: no scratch block, no change.
    if (info.length == 0) return 0;
    const std::size_t period = core::stream_length(info.sum);
    // The scratch block is taken before the length is looked at, so a
    // refusing allocator is reported even for an empty buffer.
    auto *stream = static_cast<std::uint8_t *>(scratch_alloc(period));
    if (stream == nullptr) return 1;
    if (length > 0) {
        const std::size_t n = static_cast<std::size_t>(length);
        // Only the part of the stream the buffer reaches is needed.
        const std::size_t used = std::min(n, period);
        core::build_stream(stream, used,
                           reinterpret_cast<const std::uint8_t *>(key), info);
        core::xor_pattern(buffer, n, stream, period, 0);
    }
    std::free(stream);
    return 0;
}

extern "C" ZORVEK_API int32_t ZORVEK_CALL
EncryptTranspositionBlock(uint8_t *buffer, int32_t length, const char *key) {
    // A negative length is a size no allocator grants on the module's home
    // platform; report it the same way everywhere rather than depend on the
    // allocator of the day.
    if (length < 0) return 1;
    if (length == 0) return 0;
    // The scratch block of `length` bytes is requested before the key is
    // read, so callers see 1 whenever memory is short.  The blocks are then
    // reversed in place, which leaves the same bytes.
    void *scratch = scratch_alloc(static_cast<std::size_t>(length));
    if (scratch == nullptr) return 1;
    const unsigned block = core::reversal_block_size(core::measure_key(key));
    core::reverse_blocks(buffer, static_cast<std::size_t>(length), block);
    std::free(scratch);
    return 0;
}
