// SPDX-License-Identifier: MIT
// Buffers whose first byte follows an inaccessible page and whose last byte
// precedes one, so that any read or write outside them faults at once.
#ifndef ZORVEK32_TESTS_GUARDED_H
#define ZORVEK32_TESTS_GUARDED_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

class Guarded {
public:
    enum class Align { End, Start };  // which edge sits on a guard page
    enum class Access { ReadWrite, ReadOnly };
    explicit Guarded(std::size_t size, Align align = Align::End);
    // A copy of `bytes`, made read-only for ReadOnly.
    Guarded(std::span<const std::uint8_t> bytes, Align align, Access access = Access::ReadWrite);
    ~Guarded();
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    std::uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() const { return {data_, size_}; }
    std::vector<std::uint8_t> bytes() const { return {data_, data_ + size_}; }
    // The bytes as a C string (for guarded_key).
    const char *c_str() const { return reinterpret_cast<const char *>(data_); }
    // Makes the bytes read-only (to catch stray writes to an input).
    void protect_read_only();

private:
    std::uint8_t *base_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t page_ = 0;
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

// A read-only NUL-terminated `key` whose terminator is the last byte before
// a guard page (Align::End) or whose first byte follows one (Align::Start).
Guarded guarded_key(const std::string &key, Guarded::Align align);

}  // namespace zt

#endif
