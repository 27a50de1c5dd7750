// SPDX-License-Identifier: MIT
// Encoding the input three bytes at a time gives printable characters only,
// and decoding them gives the bytes back.  Read as characters, the input
// decodes to bytes whose encoding decodes to the same bytes again.
#include "fuzz.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        const zf::Exact group(data + at, 3);
        zf::Exact chars(4), back(3);
        ZF_CHECK(Binary3toASCII4(group.data(), chars.data()) == 0);
        for (std::size_t k = 0; k < 4; ++k) ZF_CHECK(chars.data()[k] >= 0x21 && chars.data()[k] <= 0x60);
        ZF_CHECK(ASCII4toBinary3(chars.data(), back.data()) == 0);
        ZF_CHECK(std::memcmp(back.data(), group.data(), 3) == 0);
    }
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        const zf::Exact chars(data + at, 4);
        zf::Exact bytes(3), canonical(4), again(3);
        ASCII4toBinary3(chars.data(), bytes.data());
        Binary3toASCII4(bytes.data(), canonical.data());
        ASCII4toBinary3(canonical.data(), again.data());
        ZF_CHECK(std::memcmp(bytes.data(), again.data(), 3) == 0);
        // The canonical characters differ from the input only where the
        // input was outside the encoder's range or a space.
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t c = chars.data()[k];
            if (c >= 0x21 && c <= 0x60) ZF_CHECK(canonical.data()[k] == c);
        }
    }
    return 0;
}
