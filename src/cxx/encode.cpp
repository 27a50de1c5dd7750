// SPDX-License-Identifier: MIT
// The printable encoding for the C++ interface: single groups, whole
// buffers and the incremental Encoder, over the group kernels.
#include "common.h"
#include "core.h"
#include "zorvek32.hpp"

#include <algorithm>
#include <cstring>

namespace zorvek {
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

std::size_t Encoder::update_into(bytes in, mutable_bytes out) {
    detail::check_not_ended(ended_, "encoder");
    const detail::EndOnThrow guard(ended_);
    const std::size_t need = max_output(in.size());
    if (out.size() < need) detail::too_small(need, out.size());
    std::size_t i = 0, o = 0;
    if (held_ > 0) {
        const std::size_t take = std::min(3 - held_, in.size());
        detail::copy_bytes(hold_.data() + held_, in.data(), take);
        held_ += take;
        i = take;
        if (held_ < 3) return 0;
        core::encode_group(hold_.data(), out.data());
        held_ = 0;
        o = 4;
    }
    for (; in.size() - i >= 3; i += 3, o += 4) core::encode_group(in.data() + i, out.data() + o);
    held_ = in.size() - i;
    detail::copy_bytes(hold_.data(), in.data() + i, held_);
    return o;
}

void Encoder::update(bytes in, std::vector<std::uint8_t> &out) {
    detail::check_not_ended(ended_, "encoder");
    const detail::EndOnThrow guard(ended_);
    const std::size_t old = out.size();
    out.resize(old + max_output(in.size()));
    out.resize(old + update_into(in, mutable_bytes(out).subspan(old)));
}

std::size_t Encoder::finish_into(mutable_bytes out) {
    detail::check_not_ended(ended_, "encoder");
    const detail::EndOnThrow guard(ended_);
    if (held_ == 0) {
        ended_ = true;
        return 0;
    }
    if (out.size() < 4) detail::too_small(4, out.size());
    std::fill(hold_.begin() + static_cast<std::ptrdiff_t>(held_), hold_.end(), 0);
    core::encode_group(hold_.data(), out.data());
    held_ = 0;
    ended_ = true;
    return 4;
}

void Encoder::finish(std::vector<std::uint8_t> &out) {
    detail::check_not_ended(ended_, "encoder");
    const detail::EndOnThrow guard(ended_);
    const std::size_t old = out.size();
    out.resize(old + 4);
    out.resize(old + finish_into(mutable_bytes(out).subspan(old)));
}

std::size_t encode(bytes in, mutable_bytes out) {
    const std::size_t need = encoded_size(in.size());
    if (out.size() < need) detail::too_small(need, out.size());
    Encoder encoder;
    const std::size_t written = encoder.update_into(in, out);
    return written + encoder.finish_into(out.subspan(written));
}

std::vector<std::uint8_t> encode(bytes in) {
    std::vector<std::uint8_t> out(encoded_size(in.size()));
    encode(in, out);
    return out;
}

std::size_t decode(bytes in, mutable_bytes out) {
    if (in.size() % 4 != 0)
        throw error(errc::invalid_length, "zorvek: encoded length " + std::to_string(in.size()) +
                                              " is not a multiple of 4");
    const std::size_t need = decoded_size(in.size());
    if (out.size() < need) detail::too_small(need, out.size());
    for (std::size_t i = 0, o = 0; i < in.size(); i += 4, o += 3)
        core::decode_group(in.data() + i, out.data() + o);
    return need;
}

std::vector<std::uint8_t> decode(bytes in) {
    std::vector<std::uint8_t> out(decoded_size(in.size()));
    decode(in, out);
    return out;
}

}  // namespace zorvek
