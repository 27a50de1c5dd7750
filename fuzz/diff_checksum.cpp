// SPDX-License-Identifier: MIT
// CRCBlock against the bit-at-a-time reference; the kernel continued over
// a split point (taken from the input) gives the checksum of the whole, in
// its dispatched form and in each form this processor can run.
#include "core.h"
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const std::size_t split_byte = in.byte();
    const std::size_t n = in.left();
    const zf::Exact block(in.rest(), n);
    const std::uint32_t crc = CRCBlock(block.data(), static_cast<std::int32_t>(n));
    ZF_CHECK(crc == zt::ref::crc16_bitwise(block.data(), n));
    ZF_CHECK(crc >> 16 == 0);
    const std::size_t split = n == 0 ? 0 : split_byte * 97 % (n + 1);
    const std::uint32_t head = zorvek::core::crc16_update(0, block.data(), split);
    ZF_CHECK(zorvek::core::crc16_update(head, block.data() + split, n - split) == crc);
    namespace core = zorvek::core;
    static const bool clmul = core::cpu_has_clmul(), vpclmul = core::cpu_has_vpclmul();
    ZF_CHECK(core::crc16_update_portable(head, block.data() + split, n - split) == crc);
    if (clmul) ZF_CHECK(core::crc16_update_clmul(head, block.data() + split, n - split) == crc);
    if (vpclmul) ZF_CHECK(core::crc16_update_vpclmul(head, block.data() + split, n - split) == crc);
    return 0;
}
