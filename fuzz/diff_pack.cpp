// SPDX-License-Identifier: MIT
// Pack against the reference packer: the same stream, the result one less
// than its size, the clearing of exactly targetSize bytes (the first input
// byte adds up to 255 bytes to the bound); UnPack against the reference
// unpacker on that stream, and every form of the unpacker kernel.
#include "fuzz.h"
#include "support/reference.h"
#include "unpack_forms.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const std::size_t extra = in.byte();
    const std::size_t n = in.left();
    const zf::Bytes input(in.rest(), in.rest() + n);
    const zf::Bytes expected = zt::ref::pack(input);

    const std::size_t target_size = static_cast<std::size_t>(ZORVEK_PACK_BOUND(static_cast<std::int64_t>(n))) + extra;
    const std::size_t slack = 7;  // bytes after targetSize that must stay as they were
    zf::Exact target(target_size + slack);
    std::memset(target.data(), 0xEE, target.size);
    const std::int32_t last = Pack(in.rest(), target.data(), static_cast<std::int32_t>(n),
                                   static_cast<std::int32_t>(target_size));
    if (n == 0) {
        ZF_CHECK(last == 0);
        for (std::size_t i = 0; i < target.size; ++i) ZF_CHECK(target.data()[i] == 0xEE);
        return 0;
    }
    ZF_CHECK(static_cast<std::size_t>(last) + 1 == expected.size());
    ZF_CHECK(std::memcmp(target.data(), expected.data(), expected.size()) == 0);
    for (std::size_t i = expected.size(); i < target_size; ++i) ZF_CHECK(target.data()[i] == 0);
    for (std::size_t i = target_size; i < target.size; ++i) ZF_CHECK(target.data()[i] == 0xEE);

    const zf::Exact stream(expected.data(), expected.size());
    zf::Exact out(n);
    UnPack(out.data(), stream.data(), static_cast<std::int32_t>(expected.size()));
    ZF_CHECK(out.equals(zt::ref::unpack(expected)));
    zf::check_unpack_forms(stream.data(), expected.size(), n, input);
    return 0;
}
