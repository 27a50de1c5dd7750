// SPDX-License-Identifier: MIT
// Pack and UnPack on long inputs (the packer's bulk, where chunks are read
// off masks of equal pairs, starts past 4 KiB), against the reference
// packer.  The fuzz input describes the data: each pair of bytes (a, b)
// adds a run of ((a % 128) * 2 + b % 2 + 1) copies of b when a has its top bit set, or
// else (a % 64 + 1) bytes counting up from b with one repeat every a / 64
// bytes; the description repeats until the data holds 4 KiB plus the size
// of the input times 8 bytes.  The packed stream goes into a target of
// exactly its size.
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t want = 4096 + 8 * size;
    zf::Bytes input;
    input.reserve(want + 600);
    for (std::size_t at = 0; input.size() < want; at = (at + 2) % (size - size % 2)) {
        const std::uint8_t a = data[at], b = data[at + 1];
        if (a & 0x80u) {
            input.insert(input.end(), static_cast<std::size_t>(a & 0x7Fu) * 2 + b % 2 + 1, b);
        } else {
            std::uint8_t v = b;
            const unsigned every = a / 64u;  // 0: never
            for (unsigned k = 0; k <= a % 64u; ++k) {
                input.push_back(v);
                if (every == 0 || k % (every + 1) != every) ++v;
            }
        }
    }
    const zf::Bytes expected = zt::ref::pack(input);
    const zf::Exact source(input.data(), input.size());
    zf::Exact target(expected.size());
    const std::int32_t last = Pack(source.data(), target.data(), static_cast<std::int32_t>(input.size()), 0);
    ZF_CHECK(static_cast<std::size_t>(last) + 1 == expected.size());
    ZF_CHECK(target.equals(expected));

    zf::Exact out(input.size());
    UnPack(out.data(), target.data(), static_cast<std::int32_t>(expected.size()));
    ZF_CHECK(out.equals(input));
    return 0;
}
