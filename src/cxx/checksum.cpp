// SPDX-License-Identifier: MIT
// CRC-16/ARC for the C++ interface, one call or continued.
#include "core.h"
#include "zorvek32.hpp"

namespace zorvek {

std::uint16_t crc16(bytes data) noexcept {
    return static_cast<std::uint16_t>(core::crc16_update(0, data.data(), data.size()));
}

Crc16 &Crc16::update(bytes data) noexcept {
    reg_ = core::crc16_update(reg_, data.data(), data.size());
    return *this;
}

}  // namespace zorvek
