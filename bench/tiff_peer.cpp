// SPDX-License-Identifier: MIT
#include "tiff_peer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zb {

// An in-memory file.  With `keep` false, written bytes are only counted.
struct TiffPackBitsEncoder::Sink {
    // Stays empty while keep is false; size and at still advance as if the bytes were there.
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0, at = 0;
    bool keep = false;
};
struct TiffPackBitsDecoder::File : TiffPackBitsEncoder::Sink {};

namespace {

using Sink = TiffPackBitsEncoder::Sink;

// Gives a short count near the end and 0 at or past it, as a seek may have put the position beyond
// the data.
tmsize_t read_proc(thandle_t h, void *buf, tmsize_t n) {
    auto *s = static_cast<Sink *>(h);
    const std::uint64_t avail = s->at < s->bytes.size() ? s->bytes.size() - s->at : 0;
    const std::uint64_t k = std::min<std::uint64_t>(avail, static_cast<std::uint64_t>(n));
    if (k) std::memcpy(buf, s->bytes.data() + s->at, k);
    s->at += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t write_proc(thandle_t h, void *buf, tmsize_t n) {
    auto *s = static_cast<Sink *>(h);
    const auto k = static_cast<std::uint64_t>(n);
    if (s->keep) {
        // Grows only when the write goes past the end; a gap left by an earlier seek is filled
        // with zeros.
        if (s->bytes.size() < s->at + k) s->bytes.resize(s->at + k);
        std::memcpy(s->bytes.data() + s->at, buf, k);
    }
    s->at += k;
    // A write further back, such as 8 bytes at position 0 of a 100-byte file, must not shrink the
    // size.
    s->size = std::max(s->size, s->at);
    return n;
}

// toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps back to the
// right position. The end is taken from size, since bytes is empty when writes are only counted.
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    auto *s = static_cast<Sink *>(h);
    if (whence == SEEK_SET) s->at = off;
    else if (whence == SEEK_CUR) s->at += off;
    else s->at = s->size + off;
    return s->at;
}

// Nothing to release: the encoder or decoder object owns the Sink.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Sink *>(h)->size; }

// Returning 0 means no mapping. Otherwise libtiff gets a pointer into the vector, which must not
// be resized while the file is open for reading.
int map_proc(thandle_t h, void **base, toff_t *size) {
    auto *s = static_cast<Sink *>(h);
    if (!s->keep) return 0;
    *base = s->bytes.data();
    *size = s->bytes.size();
    return 1;
}
void unmap_proc(thandle_t, void *, toff_t) {}

void quiet(const char *, const char *, va_list) {}

// Never returns null. Taking a Sink pointer converts a File to its base before it becomes an
// untyped handle, which the callbacks cast back to Sink. The warning handler is set for the whole
// process.
TIFF *open(Sink *s, const char *mode) {
    TIFFSetWarningHandler(quiet);
    TIFF *tif = TIFFClientOpen("memory", mode, s, read_proc, write_proc, seek_proc, close_proc,
                               size_proc, map_proc, unmap_proc);
    if (tif == nullptr) {
        std::fprintf(stderr, "libtiff: cannot open the in-memory file\n");
        std::abort();
    }
    return tif;
}

// TIFFSetField is variadic, so each argument must already have the type libtiff reads for that
// tag, hence the cast of width and the unsigned constants.
void set_one_row_image(TIFF *tif, std::size_t width) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
}

}  // namespace

TiffPackBitsEncoder::TiffPackBitsEncoder(std::size_t width) : sink_(std::make_unique<Sink>()) {
    TIFF *tif = open(sink_.get(), "w");
    set_one_row_image(tif, width);
    tif_ = tif;
}

// TIFFClose may still write through the callbacks, so it has to run before sink_ is destroyed, as
// members are after this body.
TiffPackBitsEncoder::~TiffPackBitsEncoder() { TIFFClose(static_cast<TIFF *>(tif_)); }

std::size_t TiffPackBitsEncoder::encode(const std::uint8_t *pixels) {
    TIFF *tif = static_cast<TIFF *>(tif_);
    // One row of 8-bit samples makes the strip size equal to the image width, so pixels must hold
    // that many bytes.
    const tmsize_t width = static_cast<tmsize_t>(TIFFStripSize(tif));
    const tmsize_t r = TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t *>(pixels), width);
    if (r < 0) std::abort();
    return static_cast<std::size_t>(TIFFGetStrileByteCount(tif, 0));
}

TiffPackBitsDecoder::TiffPackBitsDecoder(const std::uint8_t *pixels, std::size_t width)
    : file_(std::make_unique<File>()), width_(width) {
    // Must come before the file is opened for writing, or the first bytes written would be lost.
    file_->keep = true;
    TIFF *w = open(file_.get(), "w");
    set_one_row_image(w, width);
    if (TIFFWriteEncodedStrip(w, 0, const_cast<std::uint8_t *>(pixels), static_cast<tmsize_t>(width)) < 0)
        std::abort();
    // Read before TIFFClose, which frees the handle.
    packed_size_ = static_cast<std::size_t>(TIFFGetStrileByteCount(w, 0));
    // Closing writes the directory, without which the reader could not find the strip.
    TIFFClose(w);
    // The writer moved the position on, and the reader expects the header at the start.
    file_->at = 0;
    tif_ = open(file_.get(), "r");
}

TiffPackBitsDecoder::~TiffPackBitsDecoder() { TIFFClose(static_cast<TIFF *>(tif_)); }

std::size_t TiffPackBitsDecoder::decode(std::uint8_t *out) {
    // A short result aborts, so a return means out holds all width_ bytes.
    const tmsize_t r = TIFFReadEncodedStrip(static_cast<TIFF *>(tif_), 0, out, static_cast<tmsize_t>(width_));
    if (r != static_cast<tmsize_t>(width_)) std::abort();
    return static_cast<std::size_t>(r);
}

std::size_t TiffPackBitsDecoder::chunks() {
    std::vector<std::uint8_t> raw(packed_size_);
    if (TIFFReadRawStrip(static_cast<TIFF *>(tif_), 0, raw.data(), static_cast<tmsize_t>(raw.size())) < 0)
        std::abort();
    std::size_t count = 0;
    for (std::size_t at = 0; at < raw.size(); ++count) {
        // As a signed byte, n from 0 up means n + 1 literal bytes follow, -1 to -127 means one
        // byte to repeat, and -128 stands alone. The strip 02 a b c FE d steps from 0 to 4 to 6
        // and counts two chunks.
        const int n = static_cast<std::int8_t>(raw[at]);
        at += n >= 0 ? 2 + static_cast<std::size_t>(n) : n == -128 ? 1 : 2;
    }
    return count;
}

}  // namespace zb
