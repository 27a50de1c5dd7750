// SPDX-License-Identifier: MIT
// Three bytes to four printable characters and back, the uuencode mapping
// with the value 0 written as '`'.
#include "codec.h"
#include "zorvek32.h"

namespace zorvek::core {

void encode_group(const std::uint8_t source[3], std::uint8_t target[4]) noexcept { encode_one(source, target); }

void decode_group(const std::uint8_t source[4], std::uint8_t target[3]) noexcept { decode_one(source, target); }

}  // namespace zorvek::core

extern "C" ZORVEK_API int32_t ZORVEK_CALL Binary3toASCII4(const uint8_t *source,
                                                          uint8_t *target) {
    zorvek::core::encode_group(source, target);
    return 0;
}

extern "C" ZORVEK_API int32_t ZORVEK_CALL ASCII4toBinary3(const uint8_t *source,
                                                          uint8_t *target) {
    zorvek::core::decode_group(source, target);
    return 0;
}
