// SPDX-License-Identifier: MIT
// Block reversal: the block size a key gives, the portable form, and the
// choice between that and the SSSE3 and AVX2 forms (reverse_x86.cpp).
#include "core.h"
#include "dispatch.h"
#include "x86/cpu.h"

#include <algorithm>

namespace zorvek::core {

unsigned reversal_block_size(KeyInfo info) noexcept {
    return static_cast<unsigned>((info.sum + info.length) % 16) + 2;
}

void reverse_blocks_portable(std::uint8_t *buffer, std::size_t length,
                             unsigned block) noexcept {
    std::size_t at = 0;
    for (; at + block <= length; at += block) std::reverse(buffer + at, buffer + at + block);
    std::reverse(buffer + at, buffer + length);
}

bool cpu_has_ssse3() noexcept {
    // The selector prefers the AVX2 form where there is AVX2 too.
    constexpr unsigned need = cpu::kSsse3 | cpu::kSse2;
    return (cpu::read_features().bits & need) == need;
}

}  // namespace zorvek::core

#if ZV_IFUNC
// Bound once by the loader, which keeps the answer in its relocation table.
extern "C" {
ZV_NO_SANITIZE zorvek::core::ReverseFn zorvek_resolve_reverse_blocks(void) {
    return zorvek::core::selector::reverse_blocks(zorvek::cpu::read_features());
}
}
namespace zorvek::core {
void reverse_blocks(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept
    __attribute__((ifunc("zorvek_resolve_reverse_blocks")));
}  // namespace zorvek::core
#else
namespace zorvek::core {
void reverse_blocks(std::uint8_t *buffer, std::size_t length, unsigned block) noexcept {
    // The vector forms do buffers shorter than 16 bytes with the portable
    // code: those need not ask for the processor's features.
    selector::reverse_blocks(cpu::call_features(length, 16))(buffer, length, block);
}
}  // namespace zorvek::core
#endif
