// SPDX-License-Identifier: MIT
// Pack then UnPack gives back the input, whether UnPack is given the packed
// size or Pack's result; the packed size stays within the bound; the size_t
// kernel and the exported function write the same stream.
#include "core.h"
#include "fuzz.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::int32_t n = static_cast<std::int32_t>(size);
    const std::size_t bound = zorvek::core::pack_bound(size);
    zf::Exact packed(bound);
    const std::int32_t last = Pack(data, packed.data(), n, 0);
    if (size == 0) {
        ZF_CHECK(last == 0);
        return 0;
    }
    ZF_CHECK(last >= 1 && static_cast<std::size_t>(last) < bound);
    const std::size_t packed_size = static_cast<std::size_t>(last) + 1;

    zf::Exact again(bound);
    ZF_CHECK(zorvek::core::pack(data, size, again.data()) == packed_size);
    ZF_CHECK(std::memcmp(again.data(), packed.data(), packed_size) == 0);

    const zf::Exact stream(packed.data(), packed_size);
    for (std::int32_t packed_length : {last, last + 1}) {
        zf::Exact out(size);
        ZF_CHECK(UnPack(out.data(), stream.data(), packed_length) == 0);
        ZF_CHECK(std::memcmp(out.data(), data, size) == 0);
    }
    return 0;
}
