// SPDX-License-Identifier: MIT
// Each scrambler applied twice with the same key restores the buffer.  The
// key comes from the input: a length byte, then the key bytes (the module
// reads them up to the first NUL); the rest is the buffer.
#include "fuzz.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const auto key = in.key();
    const std::size_t n = in.left();
    const std::int32_t length = static_cast<std::int32_t>(n);
    decltype(&EncryptXORBlock) const scramblers[] = {EncryptXORBlock, EncryptSubstitutionBlock,
                                                     EncryptTranspositionBlock};
    for (auto scramble : scramblers) {
        zf::Exact buf(in.rest(), n);
        ZF_CHECK(scramble(buf.data(), length, key.c_str()) == 0);
        ZF_CHECK(scramble(buf.data(), length, key.c_str()) == 0);
        ZF_CHECK(std::memcmp(buf.data(), in.rest(), n) == 0);
    }
    return 0;
}
