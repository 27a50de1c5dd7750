// SPDX-License-Identifier: MIT
// Run-length packing: the form for the target's baseline and the exported
// Pack, which picks the form (see packer_body.h for the chunk format).
#include "core.h"
#include "dispatch.h"
#include "zorvek32.h"

#include <cstring>

#define ZV_PACK_ENTRY pack_portable
#define ZV_PACK_ENTRY_ATTRS
#include "pack/packer_body.h"

#if ZV_IFUNC
// Bound once by the loader, which keeps the answer in its relocation table.
extern "C" {
ZV_NO_SANITIZE zorvek::core::PackFn zorvek_resolve_pack(void) {
    return zorvek::core::selector::pack(zorvek::cpu::read_features());
}
}
namespace zorvek::core {
std::size_t pack(const std::uint8_t *source, std::size_t length, std::uint8_t *target) noexcept
    __attribute__((ifunc("zorvek_resolve_pack")));
}  // namespace zorvek::core
#else
namespace zorvek::core {

std::size_t pack(const std::uint8_t *source, std::size_t length,
                 std::uint8_t *target) noexcept {
#if ZV_X86
    // The runtime's processor model (SSE2 is not even part of 32-bit x86's
    // baseline).
    return selector::pack(cpu::call_features(length))(source, length, target);
#else
    return pack_portable(source, length, target);
#endif
}

}  // namespace zorvek::core
#endif

extern "C" ZV_ENTRY ZORVEK_API int32_t ZORVEK_CALL Pack(const uint8_t *source,
                                               uint8_t *target, int32_t length,
                                               int32_t targetSize) {
    if (length == 0) return 0;
    if (length < 0) {
        if (targetSize > 0) std::memset(target, 0, static_cast<std::size_t>(targetSize));
        return -1;
    }
    const std::size_t written =
        zorvek::core::pack(source, static_cast<std::size_t>(length), target);
    // Callers see the first targetSize bytes cleared and the packed bytes
    // written over them.  Clearing only what the packed bytes do not cover,
    // after packing, leaves the same bytes.
    if (targetSize > 0 && static_cast<std::size_t>(targetSize) > written)
        std::memset(target + written, 0, static_cast<std::size_t>(targetSize) - written);
    // The offset of the last byte written, as the module has always reported.
    return static_cast<int32_t>(written - 1);
}
