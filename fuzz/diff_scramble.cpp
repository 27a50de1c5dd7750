// SPDX-License-Identifier: MIT
// The three scramblers against their plain references, with the key and the
// buffer taken from the input as in the round-trip target.
#include "core.h"
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const auto key = in.key();
    const std::size_t n = in.left();
    const std::int32_t length = static_cast<std::int32_t>(n);
    const zf::Bytes original(in.rest(), in.rest() + n);

    zf::Bytes expected = original;
    zt::ref::xor_block(expected, key.text());
    zf::Exact buf(original.data(), n);
    ZF_CHECK(EncryptXORBlock(buf.data(), length, key.c_str()) == 0);
    ZF_CHECK(buf.equals(expected));

    expected = original;
    zt::ref::substitution_block(expected, key.text(), zorvek::core::StreamLengthTable);
    buf = zf::Exact(original.data(), n);
    ZF_CHECK(EncryptSubstitutionBlock(buf.data(), length, key.c_str()) == 0);
    ZF_CHECK(buf.equals(expected));

    expected = original;
    zt::ref::transposition_block(expected, key.text());
    buf = zf::Exact(original.data(), n);
    ZF_CHECK(EncryptTranspositionBlock(buf.data(), length, key.c_str()) == 0);
    ZF_CHECK(buf.equals(expected));
    return 0;
}
