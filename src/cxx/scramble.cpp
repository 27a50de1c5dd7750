// SPDX-License-Identifier: MIT
// The scramblers of the C++ interface: key checks, the one-call forms and
// the incremental Scrambler, all over the kernels the C functions use.
#include "common.h"
#include "core.h"
#include "zorvek32.hpp"

#include <cstring>
#include <new>

namespace zorvek {
namespace {

const std::uint8_t *key_bytes(std::string_view key) {
    return reinterpret_cast<const std::uint8_t *>(key.data());
}

// The C interface reads keys up to their first NUL; a key holding one would
// scramble with other bytes than the caller gave, so it is refused.
core::KeyInfo checked_key(std::string_view key, bool empty_allowed) {
    if (key.find('\0') != std::string_view::npos)
        throw error(errc::invalid_key, "zorvek: key contains a NUL byte");
    if (key.empty() && !empty_allowed)
        throw error(errc::invalid_key, "zorvek: empty key (it would leave the data unchanged)");
    return core::measure_key(key_bytes(key), key.size());
}

}  // namespace

Scrambler::Scrambler(method how, std::string_view key) : how_(how) {
    const core::KeyInfo info = checked_key(key, how == method::transpose);
    try {
        switch (how) {
        case method::xor_key:
            pattern_.assign(key_bytes(key), key_bytes(key) + key.size());
            break;
        case method::substitute:
            pattern_.resize(core::stream_length(info.sum));
            core::build_stream(pattern_.data(), pattern_.size(), key_bytes(key), info);
            break;
        case method::transpose:
            block_ = core::reversal_block_size(info);
            break;
        }
    } catch (const std::bad_alloc &) {
        throw error(errc::out_of_memory, "zorvek: out of memory for the key stream");
    }
}

std::size_t Scrambler::update_into(bytes in, mutable_bytes out) {
    detail::check_not_ended(finished_, "scrambler");
    const detail::EndOnThrow guard(finished_);
    const std::size_t n = in.size();
    if (how_ != method::transpose) {
        if (out.size() < n) detail::too_small(n, out.size());
        if (n == 0) return 0;
        if (out.data() != in.data()) detail::move_bytes(out.data(), in.data(), n);
        const std::size_t period = pattern_.size();
        core::xor_pattern(out.data(), n, pattern_.data(), period, phase_);
        phase_ = (phase_ + n % period) % period;
        return n;
    }
    // Transposition: whole blocks go out, the rest of the last one is held.
    const std::size_t total = held_ + n;
    const std::size_t whole = total - total % block_;
    if (whole == 0) {
        detail::copy_bytes(hold_.data() + held_, in.data(), n);
        held_ = total;
        return 0;
    }
    if (out.size() < whole) detail::too_small(whole, out.size());
    // whole >= block > held, so some of `in` goes out and the rest is held.
    const std::size_t from_in = whole - held_;
    std::array<std::uint8_t, max_held> tail{};
    detail::copy_bytes(tail.data(), in.data() + from_in, n - from_in);
    detail::move_bytes(out.data() + held_, in.data(), from_in);
    detail::copy_bytes(out.data(), hold_.data(), held_);
    core::reverse_blocks(out.data(), whole, block_);
    held_ = n - from_in;
    hold_ = tail;
    return whole;
}

void Scrambler::update(bytes in, std::vector<std::uint8_t> &out) {
    detail::check_not_ended(finished_, "scrambler");
    const detail::EndOnThrow guard(finished_);
    const std::size_t old = out.size();
    out.resize(old + in.size() + held_);
    out.resize(old + update_into(in, mutable_bytes(out).subspan(old)));
}

std::size_t Scrambler::finish_into(mutable_bytes out) {
    detail::check_not_ended(finished_, "scrambler");
    const detail::EndOnThrow guard(finished_);
    if (out.size() < held_) detail::too_small(held_, out.size());
    const std::size_t n = held_;
    detail::copy_bytes(out.data(), hold_.data(), n);
    core::reverse_blocks(out.data(), n, block_);  // the shortened last block
    held_ = 0;
    finished_ = true;
    return n;
}

void Scrambler::finish(std::vector<std::uint8_t> &out) {
    detail::check_not_ended(finished_, "scrambler");
    const detail::EndOnThrow guard(finished_);
    const std::size_t old = out.size();
    out.resize(old + held_);
    out.resize(old + finish_into(mutable_bytes(out).subspan(old)));
}

void xor_key(mutable_bytes buffer, std::string_view key) {
    Scrambler(method::xor_key, key).update_into(buffer, buffer);
}

void substitute(mutable_bytes buffer, std::string_view key) {
    Scrambler(method::substitute, key).update_into(buffer, buffer);
}

void transpose(mutable_bytes buffer, std::string_view key) {
    const unsigned block = core::reversal_block_size(checked_key(key, true));
    core::reverse_blocks(buffer.data(), buffer.size(), block);
}

}  // namespace zorvek
