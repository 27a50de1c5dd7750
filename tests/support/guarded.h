// SPDX-License-Identifier: MIT
// Buffers whose first byte follows an inaccessible page and whose last byte
// precedes one, so that any read or write outside them faults at once.
#ifndef ZORVEK32_TESTS_GUARDED_H
#define ZORVEK32_TESTS_GUARDED_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace zt {

class Guarded {
public:
    enum class Align { End, Start };  // which edge sits on a guard page
    explicit Guarded(std::size_t size, Align align = Align::End);
    ~Guarded();
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    std::uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() const { return {data_, size_}; }
    // Makes the bytes read-only (to catch stray writes to an input).
    void protect_read_only();

private:
    std::uint8_t *base_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t page_ = 0;
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zt

#endif
