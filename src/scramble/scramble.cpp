// SPDX-License-Identifier: MIT
// The three key-driven scramblers as the module exports them: repeating-key
// XOR, key-stream XOR and block reversal.  Each works in place, keeps the
// length and is its own inverse.  These narrow the 32-bit C arguments to the
// kernels (key.cpp, stream.cpp, xor.cpp, reverse.cpp) and take the scratch
// blocks the C interface promises.
#include "core.h"
#include "zorvek32.h"

#include <cstdlib>

namespace {

// Scratch blocks come from the general allocator.  The compiler may drop a
// malloc/free pair whose block it sees unused, which would hide a refusal
// from the caller; the empty asm makes the block escape so the request
// always happens.
//
// In the 32-bit DLL under Wine (8.0) the pair is msvcrt's malloc and free
// over Wine's heap, and it dominates short calls: about 85 ns for 256 bytes
// and more, but 125-135 ns for 64 and 100-125 ns between, since smaller
// requests cost the heap more.  The request is the size the C interface
// names (the stream's period, or the buffer's length) and stays so.
void *scratch_alloc(std::size_t size) noexcept {
    void *block = std::malloc(size);
#if defined(__GNUC__)
    __asm__ volatile("" : : "r"(block) : "memory");
#endif
    return block;
}

}  // namespace

using namespace zorvek;

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL EncryptXORBlock(uint8_t *buffer,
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

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL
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
        const auto *k = reinterpret_cast<const std::uint8_t *>(key);
        if (n <= period) {
            // A buffer within one period takes the stream as it is made;
            // the block stays unwritten.
            core::xor_stream(buffer, n, k, info);
        } else {
            core::build_stream(stream, period, k, info);
            core::xor_pattern(buffer, n, stream, period, 0);
        }
    }
    std::free(stream);
    return 0;
}

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL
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
