// SPDX-License-Identifier: MIT
// Both directions of the printable encoding against the reference, on every
// group of the input (three bytes to encode, four characters to decode).
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        const zf::Exact group(data + at, 3);
        zf::Exact chars(4);
        std::uint8_t expected[4];
        Binary3toASCII4(group.data(), chars.data());
        zt::ref::encode_group(group.data(), expected);
        ZF_CHECK(std::memcmp(chars.data(), expected, 4) == 0);
    }
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        const zf::Exact chars(data + at, 4);
        zf::Exact bytes(3);
        std::uint8_t expected[3];
        ASCII4toBinary3(chars.data(), bytes.data());
        zt::ref::decode_group(chars.data(), expected);
        ZF_CHECK(std::memcmp(bytes.data(), expected, 3) == 0);
    }
    return 0;
}
