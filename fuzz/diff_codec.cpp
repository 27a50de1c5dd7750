// SPDX-License-Identifier: MIT
// Every form of the whole-buffer printable encoding the processor has,
// against the portable form and the tests' oracle, on the input as bytes
// to encode and as characters to decode (its first byte picks an offset,
// so that the forms meet every alignment), each in exact-size heap blocks;
// and the C++ strict decoder's error offset against the first character
// outside the accepted range.
#include "encode/codec.h"
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.hpp"

namespace {

namespace core = zorvek::core;

struct Form {
    core::EncodeGroupsFn encode;
    core::DecodeGroupsFn decode;
    unsigned needs;
};

const Form kForms[] = {
    {&core::encode_groups, &core::decode_groups, 0},
    {&core::encode_groups_ssse3, &core::decode_groups_ssse3, zorvek::cpu::kSsse3},
    {&core::encode_groups_avx2, &core::decode_groups_avx2, zorvek::cpu::kAvx2},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t skip = std::min<std::size_t>(data[0] % 4, size - 1);
    data += 1 + skip;
    size -= 1 + skip;
    const unsigned features = zorvek::cpu::read_features().bits;

    const std::size_t groups3 = size / 3, groups4 = size / 4;
    const zf::Exact bytes(data, 3 * groups3), chars(data, 4 * groups4);
    zf::Bytes encoded(4 * groups3), decoded(3 * groups4);
    for (std::size_t g = 0; g < groups3; ++g) zt::ref::encode_group(data + 3 * g, &encoded[4 * g]);
    for (std::size_t g = 0; g < groups4; ++g) zt::ref::decode_group(data + 4 * g, &decoded[3 * g]);
    std::size_t first_bad = 0;
    while (first_bad < 4 * groups4 && data[first_bad] >= 0x20 && data[first_bad] <= 0x60) ++first_bad;

    {
        zf::Exact out(4 * groups3);
        core::encode_groups_portable(bytes.data(), groups3, out.data());
        ZF_CHECK(out.equals(encoded));
        zf::Exact back(3 * groups4);
        ZF_CHECK(core::decode_groups_portable(chars.data(), groups4, back.data()) == first_bad);
        ZF_CHECK(back.equals(decoded));
    }
    for (const Form &f : kForms) {
        if ((f.needs & features) != f.needs) continue;
        zf::Exact out(4 * groups3);
        f.encode(bytes.data(), groups3, out.data());
        ZF_CHECK(out.equals(encoded));
        zf::Exact back(3 * groups4);
        ZF_CHECK(f.decode(chars.data(), groups4, back.data()) == first_bad);
        ZF_CHECK(back.equals(decoded));
    }

    // The C++ interface: the whole input, short last group and all.
    const zorvek::bytes all(data, size);
    const zf::Bytes text = zorvek::encode(all);
    ZF_CHECK(text.size() == zorvek::encoded_size(size));
    ZF_CHECK(std::equal(encoded.begin(), encoded.end(), text.begin()));
    zf::Bytes back = zorvek::decode_strict(text);
    back.resize(size);
    ZF_CHECK(std::equal(back.begin(), back.end(), data));
    try {
        const zf::Bytes strict = zorvek::decode_strict(chars.vector());
        ZF_CHECK(first_bad == 4 * groups4 && strict == decoded);
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::invalid_character && e.offset() == first_bad && first_bad < 4 * groups4);
    }
    return 0;
}
