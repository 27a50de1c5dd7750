// SPDX-License-Identifier: MIT
// The printable encoding over whole buffers: the portable forms and the
// choice of form for the processor.
#include "codec.h"

namespace zorvek::core {

void encode_groups_portable(const std::uint8_t *source, std::size_t groups,
                            std::uint8_t *target) noexcept {
    for (std::size_t g = 0; g < groups; ++g) encode_group(source + 3 * g, target + 4 * g);
}

std::size_t decode_groups_portable(const std::uint8_t *source, std::size_t groups,
                                   std::uint8_t *target) noexcept {
    bool valid = true;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t *c = source + 4 * g;
        valid &= is_uu_char(c[0]) & is_uu_char(c[1]) & is_uu_char(c[2]) & is_uu_char(c[3]);
        decode_group(c, target + 3 * g);
    }
    return valid ? 4 * groups : first_non_uu_char(source, 4 * groups);
}

}  // namespace zorvek::core

#if ZV_IFUNC
// Bound once by the loader, which keeps the answer in its relocation table.
extern "C" {
ZV_NO_SANITIZE zorvek::core::EncodeGroupsFn zorvek_resolve_encode_groups(void) {
    return zorvek::core::select_encode_groups(zorvek::core::codec_features());
}
ZV_NO_SANITIZE zorvek::core::DecodeGroupsFn zorvek_resolve_decode_groups(void) {
    return zorvek::core::select_decode_groups(zorvek::core::codec_features());
}
}
namespace zorvek::core {
void encode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept
    __attribute__((ifunc("zorvek_resolve_encode_groups")));
std::size_t decode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept
    __attribute__((ifunc("zorvek_resolve_decode_groups")));
}  // namespace zorvek::core
#else
namespace zorvek::core {
// Asking the processor costs about a microsecond in a virtual machine, so
// short buffers take the portable form without asking.
void encode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    const unsigned features = 3 * groups >= cpu::kCpuCheckMin ? codec_features() : 0u;
    select_encode_groups(features)(source, groups, target);
}
std::size_t decode_groups(const std::uint8_t *source, std::size_t groups, std::uint8_t *target) noexcept {
    const unsigned features = 4 * groups >= cpu::kCpuCheckMin ? codec_features() : 0u;
    return select_decode_groups(features)(source, groups, target);
}
}  // namespace zorvek::core
#endif
