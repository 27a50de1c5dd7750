// SPDX-License-Identifier: MIT
// libtiff's PackBits codec driven through its public API on an in-memory
// TIFF: an 8-bit grey image of one row and one strip, so that the codec sees
// the whole buffer at once.
#ifndef ZORVEK32_BENCH_TIFF_PEER_H
#define ZORVEK32_BENCH_TIFF_PEER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zb {

// Encoding: TIFFWriteEncodedStrip into a file whose writes are counted and
// dropped, so a call costs the codec plus libtiff's strip bookkeeping.
class TiffPackBitsEncoder {
public:
    explicit TiffPackBitsEncoder(std::size_t width);
    ~TiffPackBitsEncoder();
    // Encodes `width` bytes as strip 0; returns the encoded strip size.
    std::size_t encode(const std::uint8_t *pixels);

    struct Sink;

private:
    std::unique_ptr<Sink> sink_;
    void *tif_ = nullptr;
};

// Decoding: TIFFReadEncodedStrip from a complete TIFF file held in memory
// and handed to libtiff as a mapped file, so the codec reads the packed
// strip in place (no copy through a read procedure).
class TiffPackBitsDecoder {
public:
    TiffPackBitsDecoder(const std::uint8_t *pixels, std::size_t width);
    ~TiffPackBitsDecoder();
    // Decodes strip 0 into `out` (width bytes); returns the bytes decoded.
    std::size_t decode(std::uint8_t *out);
    std::size_t packed_size() const { return packed_size_; }
    // How many PackBits chunks (control bytes) the packed strip holds.
    std::size_t chunks();

    struct File;

private:
    std::unique_ptr<File> file_;
    void *tif_ = nullptr;
    std::size_t width_ = 0, packed_size_ = 0;
};

}  // namespace zb

#endif
