// SPDX-License-Identifier: MIT
// The three scramblers against their plain references, with the key and the
// buffer taken from the input as in the round-trip target; and every form
// of the pattern XOR the processor has, with the key as the pattern at a
// phase taken from the key's sum, in exact-size heap blocks.
#include "core.h"
#include "dispatch.h"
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

    const std::string pattern_text = key.text();
    const std::size_t period = pattern_text.size();
    if (period == 0) return 0;
    const zf::Exact pattern(reinterpret_cast<const std::uint8_t *>(pattern_text.data()), period);
    const std::size_t phase = zorvek::core::measure_key(pattern.data(), period).sum % period;
    expected = original;
    for (std::size_t j = 0; j < n; ++j) expected[j] ^= pattern.data()[(phase + j) % period];
    const unsigned features = zorvek::cpu::read_features().bits;
    const struct {
        zorvek::core::XorPatternFn form;
        unsigned needs;
    } forms[] = {{&zorvek::core::xor_pattern_portable, 0}, {&zorvek::core::xor_pattern_avx2, zorvek::cpu::kAvx2}};
    for (const auto &f : forms) {
        if ((features & f.needs) != f.needs) continue;
        buf = zf::Exact(original.data(), n);
        f.form(buf.data(), n, pattern.data(), period, phase);
        ZF_CHECK(buf.equals(expected));
    }
    return 0;
}
