// SPDX-License-Identifier: MIT
// The printable encoding for the C++ interface: single groups, whole
// buffers and the incremental Encoder, over the group kernels.
#include "common.h"
#include "core.h"
#include "zorvek32.hpp"

#include <algorithm>
#include <cstring>

namespace zorvek {
// The fixed extents put both sizes in the types, so no length check or throw is needed, unlike in
// the buffer forms.
std::array<std::uint8_t, 4> encode_group(std::span<const std::uint8_t, 3> group) noexcept {
    std::array<std::uint8_t, 4> chars{};
    core::encode_group(group.data(), chars.data());
    return chars;
}

std::array<std::uint8_t, 3> decode_group(std::span<const std::uint8_t, 4> chars) noexcept {
    std::array<std::uint8_t, 3> group{};
    core::decode_group(chars.data(), group.data());
    return group;
}

// Bytes short of a whole group wait in hold_, and held_ is 0 to 2 between calls. With 2 held and 5
// bytes in, the first completes the held group, the next three go straight from the input, and the
// last is held: 8 characters written, held_ is 1. The size check comes before any state changes,
// so a call that throws can be repeated with a larger output.
std::size_t Encoder::update_into(bytes in, mutable_bytes out) {
    const std::size_t need = max_output(in.size());
    if (out.size() < need) detail::too_small(need, out.size());
    std::size_t i = 0, o = 0;
    if (held_ > 0) {
        const std::size_t take = std::min(3 - held_, in.size());
        detail::copy_bytes(hold_.data() + held_, in.data(), take);
        held_ += take;
        i = take;
        // Going on from here would set held_ to 0 below and lose the bytes just gathered.
        if (held_ < 3) return 0;
        core::encode_group(hold_.data(), out.data());
        held_ = 0;
        o = 4;
    }
    const std::size_t groups = (in.size() - i) / 3;
    if (groups > 0) core::encode_groups(in.data() + i, groups, out.data() + o);
    i += 3 * groups;
    o += 4 * groups;
    held_ = in.size() - i;
    detail::copy_bytes(hold_.data(), in.data() + i, held_);
    return o;
}

// Grows `out` to the bound, then cuts it to what was written. `in` must not point into `out`,
// since the first resize may move its storage.
void Encoder::update(bytes in, std::vector<std::uint8_t> &out) {
    const std::size_t old = out.size();
    out.resize(old + max_output(in.size()));
    out.resize(old + update_into(in, mutable_bytes(out).subspan(old)));
}

// Pads the held bytes with zeros to a full group; nothing in the output tells padding from data.
// Clearing held_ makes a second call write nothing and leaves the encoder ready for new data.
std::size_t Encoder::finish_into(mutable_bytes out) {
    if (held_ == 0) return 0;
    if (out.size() < 4) detail::too_small(4, out.size());
    std::fill(hold_.begin() + static_cast<std::ptrdiff_t>(held_), hold_.end(), 0);
    core::encode_group(hold_.data(), out.data());
    held_ = 0;
    return 4;
}

void Encoder::finish(std::vector<std::uint8_t> &out) {
    const std::size_t old = out.size();
    out.resize(old + 4);
    out.resize(old + finish_into(mutable_bytes(out).subspan(old)));
}

std::size_t encode(bytes in, mutable_bytes out) {
    const std::size_t need = encoded_size(in.size());
    if (out.size() < need) detail::too_small(need, out.size());
    const std::size_t groups = in.size() / 3, rest = in.size() % 3;
    if (groups > 0) core::encode_groups(in.data(), groups, out.data());
    // For 7 bytes, two groups fill out[0..7] and the last byte, with two zeros, goes to
    // out[8..11].
    if (rest > 0) {
        std::uint8_t last[3] = {0, 0, 0};
        detail::copy_bytes(last, in.data() + 3 * groups, rest);
        core::encode_group(last, out.data() + 4 * groups);
    }
    return need;
}

std::vector<std::uint8_t> encode(bytes in) {
    std::vector<std::uint8_t> out(encoded_size(in.size()));
    encode(in, out);
    return out;
}

namespace {

// Checks the sizes and decodes; returns the index of the first character
// outside the uuencode range (in.size() when there is none).
std::size_t decode_checked(bytes in, mutable_bytes out) {
    if (in.size() % 4 != 0)
        throw error(errc::invalid_length, "zorvek: encoded length " + std::to_string(in.size()) +
                                              " is not a multiple of 4");
    const std::size_t need = decoded_size(in.size());
    if (out.size() < need) detail::too_small(need, out.size());
    // For empty input 0 equals in.size(), so decode_strict() sees no bad character.
    return in.empty() ? 0 : core::decode_groups(in.data(), in.size() / 4, out.data());
}

}  // namespace

// Drops the index of the first bad character, so only wrong sizes throw.
std::size_t decode(bytes in, mutable_bytes out) {
    decode_checked(in, out);
    return decoded_size(in.size());
}

// The range check reports after decoding, so `out` has already been written to when
// invalid_character is thrown.
std::size_t decode_strict(bytes in, mutable_bytes out) {
    const std::size_t bad = decode_checked(in, out);
    if (bad != in.size())
        throw error(errc::invalid_character,
                    "zorvek: character " + std::to_string(in[bad]) + " at offset " + std::to_string(bad) +
                        " lies outside the uuencode range (32 to 96)",
                    bad);
    return decoded_size(in.size());
}

std::vector<std::uint8_t> decode_strict(bytes in) {
    std::vector<std::uint8_t> out(decoded_size(in.size()));
    decode_strict(in, out);
    return out;
}

std::vector<std::uint8_t> decode(bytes in) {
    std::vector<std::uint8_t> out(decoded_size(in.size()));
    decode(in, out);
    return out;
}

}  // namespace zorvek
