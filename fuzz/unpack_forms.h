// SPDX-License-Identifier: MIT
// Every form of the unpacker kernel that this processor can run, for the
// fuzz targets that check each of them beside UnPack itself.
#ifndef ZORVEK32_FUZZ_UNPACK_FORMS_H
#define ZORVEK32_FUZZ_UNPACK_FORMS_H

#include "core.h"
#include "fuzz.h"
#include "x86/cpu.h"

namespace zf {

// Unpacks the `packed_length` bytes at `source` with each form into an exact
// target of `unpacked` bytes and checks the result against `want`.
inline void check_unpack_forms(const std::uint8_t *source, std::size_t packed_length,
                               std::size_t unpacked, const Bytes &want) {
    namespace core = zorvek::core;
    namespace cpu = zorvek::cpu;
    static const unsigned features = cpu::read_features().bits;
    using UnpackFn = std::size_t (*)(std::uint8_t *, const std::uint8_t *, std::size_t) noexcept;
    const struct {
        UnpackFn unpack;
        unsigned needs;
    } forms[] = {{&core::unpack_unchecked_portable, 0},
                 {&core::unpack_unchecked_sse2, cpu::kSse2},
                 {&core::unpack_unchecked_avx2, cpu::kSse2 | cpu::kAvx2}};
    for (const auto &form : forms) {
        if ((features & form.needs) != form.needs) continue;
        Exact out(unpacked);
        ZF_CHECK(form.unpack(out.data(), source, packed_length) == unpacked);
        ZF_CHECK(out.equals(want));
    }
}

}  // namespace zf

#endif
