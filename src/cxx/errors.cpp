// SPDX-License-Identifier: MIT
// The error type of the C++ interface and the version query.
#include "zorvek32.h"
#include "zorvek32.hpp"

namespace zorvek {

error::error(errc code, const std::string &what, std::size_t offset)
    : std::runtime_error(what), code_(code), offset_(offset) {}

// Defined here so the class's type information lives in the library, and an
// exception thrown inside it is caught by type in the caller.
error::~error() = default;

int version() noexcept { return GetVersionZORVEK(); }

}  // namespace zorvek
