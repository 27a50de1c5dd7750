// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: a check that aborts (so that libFuzzer and the
// standalone runner both report the input), exact-size heap copies (so that
// AddressSanitizer sees one byte too far), and a reader that splits an
// input into the arguments of a call.
#ifndef ZORVEK32_FUZZ_FUZZ_H
#define ZORVEK32_FUZZ_FUZZ_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define ZF_CHECK(condition)                                                              \
    do {                                                                                 \
        if (!(condition)) ::zf::fail(#condition, __FILE__, __LINE__);                    \
    } while (0)

namespace zf {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// `size` bytes on the heap with nothing around them; new[] of 0 bytes still
// gives a pointer that must not be dereferenced.
struct Exact {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
    explicit Exact(std::size_t n) : bytes(new std::uint8_t[n]), size(n) {}
    Exact(const std::uint8_t *from, std::size_t n) : Exact(n) {
        if (n) std::memcpy(bytes.get(), from, n);
    }
    std::uint8_t *data() const { return bytes.get(); }
    Bytes vector() const { return Bytes(bytes.get(), bytes.get() + size); }
    bool equals(const Bytes &v) const {
        return v.size() == size && (size == 0 || std::memcmp(v.data(), bytes.get(), size) == 0);
    }
};

// Takes arguments off the front of a fuzz input.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : p_(data), n_(size) {}
    std::uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    // A key: a length byte (0 to 63), then that many bytes, held on the heap
    // with its NUL and nothing after it.  The module reads it up to its first
    // NUL, which text() also stops at.
    struct Key {
        std::unique_ptr<char[]> chars;
        const char *c_str() const { return chars.get(); }
        std::string text() const { return chars.get(); }
    };
    Key key() {
        const std::size_t k = std::min<std::size_t>(byte() % 64, n_);
        Key key{std::unique_ptr<char[]>(new char[k + 1])};
        if (k) std::memcpy(key.chars.get(), p_, k);
        key.chars[k] = '\0';
        p_ += k;
        n_ -= k;
        return key;
    }
    const std::uint8_t *rest() const { return p_; }
    std::size_t left() const { return n_; }

private:
    const std::uint8_t *p_;
    std::size_t n_;
};

// The chunks of a packed stream, walked the way UnPack walks them but
// without writing: every chunk whose control byte lies before `until`, up
// to the first one that `size` bytes do not hold in full.
struct Chunk {
    std::size_t start;     // offset of the control byte
    std::size_t unpacked;  // bytes it unpacks to
};
struct Chunks {
    std::vector<Chunk> list;
    std::size_t end = 0;       // one past the last whole chunk walked
    bool cut = false;          // stopped at a chunk that reaches past `size`
    std::size_t unpacked = 0;  // bytes all of `list` unpacks to
};
inline Chunks walk_chunks(const std::uint8_t *stream, std::size_t size, std::size_t until) {
    Chunks c;
    while (c.end < until) {
        const std::uint8_t control = stream[c.end];
        const std::size_t length = control & 0x80 ? 2 : 1 + std::size_t{control};
        if (length > size - c.end) {
            c.cut = true;
            break;
        }
        c.list.push_back({c.end, std::size_t{control} & 0x7F});
        c.unpacked += control & 0x7F;
        c.end += length;
    }
    return c;
}

// A small deterministic generator for choices drawn from one input byte.
struct Choices {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

}  // namespace zf

#endif
