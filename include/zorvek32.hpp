// SPDX-License-Identifier: MIT
// zorvek32.hpp - the C++ interface of zorvek32 (Linux; C++20).
//
// The same transforms as the C interface in zorvek32.h, computed by the same
// code, over spans of bytes with std::size_t lengths, so buffers longer than
// 4 GiB are handled whole.  Nothing a caller passes makes a function read or
// write outside the spans it was given: an output span that is too small is
// an error, never an overflow.
//
// Bytes are std::uint8_t throughout: inputs are std::span<const std::uint8_t>
// (zorvek::bytes), outputs std::span<std::uint8_t> (zorvek::mutable_bytes).
// A std::vector<std::uint8_t> converts to either; zorvek::as_bytes() views a
// std::string_view or a span of std::byte the same way.
//
// Errors are exceptions: every failure throws zorvek::error (derived from
// std::runtime_error), whose code() says what went wrong and, for packed
// streams, offset() says where.  A function that throws has written nothing
// the caller may rely on, and no function reports a partial result as done.
// Functions that return or grow a std::vector may also throw std::bad_alloc.
// Object state: an incremental object (Scrambler, Encoder, Packer,
// Unpacker) ends with its first finish() or finish_into(), or with the
// first call that throws, whatever it throws (output_too_small,
// limit_exceeded, truncated_stream, std::bad_alloc...).  After that every
// update, update_into, finish and finish_into throws errc::bad_state and
// changes nothing; start a new object to go on.  Crc16 never ends: its
// calls cannot throw, value() may be read at any point and update() goes on
// from there (see Crc16).
//
// Keys are std::string_view.  The C interface reads a key up to its first
// NUL, so a key that holds a NUL byte cannot be expressed there; rather than
// silently use a different key than the one given, every scrambler here
// rejects such a key (errc::invalid_key).  An empty key is rejected by the
// two XOR scramblers (it would leave the data as it is while reporting
// success) and accepted by transpose, where it means blocks of 2 bytes.
//
// Incremental forms (Crc16, Scrambler, Encoder, Packer, Unpacker) may be fed
// pieces of any size, including empty ones; what they give in total is byte
// for byte what the one-call function gives for the whole data.  Their
// update(in, vector) and finish(vector) append to the vector; Scrambler and
// Encoder also write into a caller's span with update_into / finish_into.
//
// The scramblers hide bytes from casual view.  They are NOT encryption.
#ifndef ZORVEK32_HPP
#define ZORVEK32_HPP

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "zorvek32.hpp needs C++20"
#endif

#include "zorvek32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GNUC__) && !defined(_WIN32)
#define ZORVEK_CXX_API __attribute__((visibility("default")))
#else
#define ZORVEK_CXX_API
#endif

namespace zorvek {

using bytes = std::span<const std::uint8_t>;
using mutable_bytes = std::span<std::uint8_t>;

inline bytes as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}
inline bytes as_bytes(std::span<const std::byte> data) noexcept {
    return {reinterpret_cast<const std::uint8_t *>(data.data()), data.size()};
}
inline mutable_bytes as_writable_bytes(std::span<std::byte> data) noexcept {
    return {reinterpret_cast<std::uint8_t *>(data.data()), data.size()};
}

// ---- errors -----------------------------------------------------------------

enum class errc {
    invalid_key = 1,     // key holds a NUL byte, or is empty where not allowed
    out_of_memory,       // scratch memory was refused; nothing was changed
    output_too_small,    // the output span cannot hold the result
    truncated_stream,    // a packed stream ends inside a chunk
    limit_exceeded,      // unpacking would produce more than the limit
    invalid_length,      // an encoded input whose length is not a multiple of 4
    bad_state,           // an incremental object fed after finish() or a throw
    malformed_uu,        // uuencoded text that cannot be read (offset: its line),
                         // or a name or mode that cannot be written
    invalid_character,   // decode_strict: a character outside 0x20..0x60
};

class ZORVEK_CXX_API error : public std::runtime_error {
public:
    static constexpr std::size_t no_offset = std::numeric_limits<std::size_t>::max();
    error(errc code, const std::string &what, std::size_t offset = no_offset);
    ~error() override;
    errc code() const noexcept { return code_; }
    // Offset in the packed stream of the chunk concerned (truncated_stream,
    // limit_exceeded), the 1-based line number (malformed_uu when reading),
    // the offset of the character concerned (invalid_character), else
    // no_offset.
    std::size_t offset() const noexcept { return offset_; }

private:
    errc code_;
    std::size_t offset_;
};

// The module's version number, 321 (GetVersionZORVEK).
ZORVEK_CXX_API int version() noexcept;

// ---- scramblers (in place, each its own inverse) ------------------------------

// buffer[j] ^= key[j mod L].  EncryptXORBlock.
ZORVEK_CXX_API void xor_key(mutable_bytes buffer, std::string_view key);
// Key-stream XOR with the stream period from the key sum.  Takes a scratch
// block of at most 4096 bytes; errc::out_of_memory if it is refused, with the
// buffer unchanged.  EncryptSubstitutionBlock.
ZORVEK_CXX_API void substitute(mutable_bytes buffer, std::string_view key);
// Reverses blocks of ((S + L) mod 16) + 2 bytes.  Needs no scratch memory.
// EncryptTranspositionBlock.
ZORVEK_CXX_API void transpose(mutable_bytes buffer, std::string_view key);

enum class method { xor_key, substitute, transpose };

// A scrambler fed in pieces.  xor_key and substitute write as many bytes
// as they are given; transpose holds back the bytes of an unfinished
// block (at most 16) until the next piece or finish().
class ZORVEK_CXX_API Scrambler {
public:
    static constexpr std::size_t max_held = 16;
    Scrambler(method how, std::string_view key);
    // Scrambles `in` into `out` and returns the number of bytes written.
    // `out` must have room for what is written; in.size() + held() is
    // always enough (output_too_small otherwise: nothing is written, and the
    // scrambler has ended, as after any throw).
    // `out` may start at in.data() (in place; the XOR kinds then never need
    // more than `in`); other overlaps are not allowed.
    std::size_t update_into(bytes in, mutable_bytes out);
    // Appends the scrambled bytes to `out`.
    void update(bytes in, std::vector<std::uint8_t> &out);
    // Writes the held bytes (the last, shortened block) and returns their count.
    std::size_t finish_into(mutable_bytes out);
    void finish(std::vector<std::uint8_t> &out);
    std::size_t held() const noexcept { return held_; }

private:
    method how_;
    std::vector<std::uint8_t> pattern_;  // key bytes or key stream (XOR kinds)
    std::size_t phase_ = 0;
    unsigned block_ = 2;
    std::array<std::uint8_t, max_held> hold_{};
    std::size_t held_ = 0;
    bool finished_ = false;
};

// ---- checksum -----------------------------------------------------------------

// CRC-16/ARC ("123456789" -> 0xBB3D).  CRCBlock.
ZORVEK_CXX_API std::uint16_t crc16(bytes data) noexcept;

// A CRC-16/ARC that can be continued: update() with consecutive pieces gives
// the checksum of their concatenation.  It has no finish(): value() is the
// checksum of everything fed so far, reading it changes nothing, and later
// updates continue the same checksum; reset() starts a new one.
class ZORVEK_CXX_API Crc16 {
public:
    Crc16() noexcept = default;
    // Continues a checksum: Crc16(crc16(a)).update(b) gives crc16(a + b).
    explicit Crc16(std::uint16_t value) noexcept : reg_(value) {}
    Crc16 &update(bytes data) noexcept;
    std::uint16_t value() const noexcept { return static_cast<std::uint16_t>(reg_); }
    void reset() noexcept { reg_ = 0; }

private:
    std::uint32_t reg_ = 0;
};

// ---- printable encoding ----------------------------------------------------------

// One group: 3 bytes to 4 characters in 0x21..0x60 ('`' for 0) and back.
// Binary3toASCII4 / ASCII4toBinary3.
ZORVEK_CXX_API std::array<std::uint8_t, 4> encode_group(std::span<const std::uint8_t, 3> group) noexcept;
ZORVEK_CXX_API std::array<std::uint8_t, 3> decode_group(std::span<const std::uint8_t, 4> chars) noexcept;

// Whole buffers: every 3 bytes become 4 characters; a short last group is
// completed with zero bytes, as uuencode does.  The caller keeps the length.
constexpr std::size_t encoded_size(std::size_t length) noexcept {
    return length / 3 * 4 + (length % 3 != 0 ? 4 : 0);
}
constexpr std::size_t decoded_size(std::size_t chars) noexcept { return chars / 4 * 3; }
// Returns encoded_size(in.size()); output_too_small if `out` is shorter.
ZORVEK_CXX_API std::size_t encode(bytes in, mutable_bytes out);
ZORVEK_CXX_API std::vector<std::uint8_t> encode(bytes in);
// in.size() must be a multiple of 4 (invalid_length); writes decoded_size().
// Every character decodes (as (c - 0x20) & 0x3F), as in the C interface.
ZORVEK_CXX_API std::size_t decode(bytes in, mutable_bytes out);
ZORVEK_CXX_API std::vector<std::uint8_t> decode(bytes in);
// decode() for uuencoded text: every character must be one uudecode accepts,
// 0x20 (space) to 0x60 ('`'); otherwise errc::invalid_character, whose
// offset() is the index of the first other character in `in`.  The
// characters are checked in the same pass that decodes them, so `out` may
// have been written when it throws.  The length is checked first
// (invalid_length, output_too_small), as in decode().
ZORVEK_CXX_API std::size_t decode_strict(bytes in, mutable_bytes out);
ZORVEK_CXX_API std::vector<std::uint8_t> decode_strict(bytes in);

// The encoder fed in pieces: holds at most 2 bytes of an unfinished group.
class ZORVEK_CXX_API Encoder {
public:
    // Characters update() may write for `length` more bytes.
    std::size_t max_output(std::size_t length) const noexcept {
        return (held_ + length) / 3 * 4;
    }
    // Returns the number of characters written; `out` must hold
    // max_output(in.size()) characters (output_too_small otherwise: nothing is
    // written, and the encoder has ended, as after any throw).
    std::size_t update_into(bytes in, mutable_bytes out);
    void update(bytes in, std::vector<std::uint8_t> &out);
    // Completes a held partial group with zero bytes: 0 or 4 characters.
    std::size_t finish_into(mutable_bytes out);
    void finish(std::vector<std::uint8_t> &out);

private:
    std::array<std::uint8_t, 3> hold_{};
    std::size_t held_ = 0;
    bool ended_ = false;
};

// ---- uuencoded files --------------------------------------------------------------
//
//   begin 644 name          the mode in octal as sharutils writes it (44, 0)
//   M<60 characters>        45 bytes a line: the count character (0x20 + n),
//   ...                     then encode() of the line's bytes
//   `                       "`" for 0: a line of no bytes ends the data
//   end
//
// Writing gives byte for byte what sharutils' uuencode writes.  Reading
// takes that, binascii.b2a_uu lines (" " or "`" for 0), "\r\n" line ends,
// and an "end" line without the "`" line before it.  Lines before "begin"
// are skipped whatever their length (a "begin" line is "begin", a space and
// an octal digit); from "begin" to "end" a line holds at most
// uu_max_line characters besides its line end.  Text after "end" is
// ignored.  Errors are errc::malformed_uu with the line number as offset().

inline constexpr std::size_t uu_line_bytes = 45;
inline constexpr std::size_t uu_max_line = 4096;

struct uu_file {
    std::string name;  // as on the begin line (the reader never opens it)
    unsigned mode;     // as on the begin line, 0 to 07777
    std::vector<std::uint8_t> data;
};

// The whole file.  `name` must be non-empty, hold no NUL, CR or LF, and
// leave the begin line within uu_max_line; `mode` at most 07777, of which
// the permission bits (0777) are written, as sharutils does.  malformed_uu
// (with no_offset) otherwise.
ZORVEK_CXX_API std::string uuencode(bytes data, std::string_view name, unsigned mode = 0644);
// Reads one file from `text`.  malformed_uu: no begin line, a bad mode or
// no name on it (or one the writer refuses), a bad count or character,
// missing characters, other characters after a line's groups, a line too
// long, no end line.
ZORVEK_CXX_API uu_file uudecode(std::string_view text);

// The writer fed in pieces; appends to `out` what uuencode() writes for the
// concatenation (the begin line with the first update() or finish()).
// Holds at most one unfinished line (44 bytes).  The constructor checks
// name and mode as uuencode() does.  After finish() or a throw, every call
// throws errc::bad_state.
class ZORVEK_CXX_API UuEncoder {
public:
    explicit UuEncoder(std::string_view name, unsigned mode = 0644);
    void update(bytes in, std::string &out);
    void finish(std::string &out);

private:
    void begin(std::string &out);
    std::string header_;
    std::array<std::uint8_t, uu_line_bytes> hold_{};
    std::size_t held_ = 0;
    bool begun_ = false;
    bool failed_ = false;  // finished, or threw
};

// The reader fed in pieces of any size, cut anywhere; appends the decoded
// bytes to `out`.  Holds at most one unfinished line.  finish() checks that
// the file was complete (a last line without "\n" counts).  After the "end"
// line, done() is true and further text is ignored.  After finish() or a
// throw, every call throws errc::bad_state.
class ZORVEK_CXX_API UuDecoder {
public:
    void update(std::string_view text, std::vector<std::uint8_t> &out);
    void finish();
    bool started() const noexcept { return state_ != state::before; }  // begin line read
    bool done() const noexcept { return state_ == state::done; }       // end line read
    const std::string &name() const noexcept { return name_; }
    unsigned mode() const noexcept { return mode_; }
    std::size_t lines() const noexcept { return line_; }  // complete lines read

private:
    enum class state { before, body, end, done };
    void line(std::string_view text, std::vector<std::uint8_t> &out);
    void hold(std::string_view text);
    [[noreturn]] void fail(std::size_t line, const std::string &what);
    state state_ = state::before;
    std::string name_;
    unsigned mode_ = 0;
    std::string partial_;  // an unfinished line (before begin: its first bytes)
    bool partial_long_ = false;
    std::size_t line_ = 0;
    bool failed_ = false;  // finished, or threw
};

// ---- run-length packing ---------------------------------------------------------

// The most pack() writes for `length` bytes: length + ceil(length / 3)
// (ZORVEK_PACK_BOUND of the C interface).
constexpr std::size_t pack_bound(std::size_t length) noexcept {
    return ZORVEK_PACK_BOUND(length);
}
// Packs `in` into `out`, which must hold pack_bound(in.size()) bytes
// (output_too_small otherwise).  Returns the packed size (not the C
// interface's last offset).  Writes only the packed bytes.  Pack.
ZORVEK_CXX_API std::size_t pack(bytes in, mutable_bytes out);
ZORVEK_CXX_API std::vector<std::uint8_t> pack(bytes in);
// The same on up to `threads` threads (the calling one among them; 0 and 1
// mean the calling thread alone; at most 64 are used, and one for each
// 256 KiB of input at most).  The bytes are those of pack(in) for every
// thread count: the input is cut only where every parse of it starts a
// chunk.  The threads are started and joined within the call; each takes
// scratch memory for its part, and where a thread or its memory cannot be
// had, the calling thread packs that part itself.
ZORVEK_CXX_API std::size_t pack(bytes in, mutable_bytes out, unsigned threads);
ZORVEK_CXX_API std::vector<std::uint8_t> pack(bytes in, unsigned threads);

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// The unpacked size of a packed stream, from its control bytes.
// truncated_stream (with the offset of its control byte) if the last chunk
// is cut off.
ZORVEK_CXX_API std::size_t unpacked_size(bytes stream);
// Validating unpacker: the stream is exactly `stream` (a chunk that reaches
// past its end is truncated_stream); the output must fit in `out`
// (output_too_small, with the offset of the first chunk that does not fit).
// Checks everything before writing anything.  Returns the unpacked size.
ZORVEK_CXX_API std::size_t unpack(bytes stream, mutable_bytes out);
// The same into a new vector of at most `limit` bytes (limit_exceeded).
ZORVEK_CXX_API std::vector<std::uint8_t> unpack(bytes stream, std::size_t limit = no_limit);

// The packer fed in pieces; writes exactly what pack() writes for the
// concatenation.  Holds a bounded window of unpacked input: about 64 KiB,
// or 1 MiB for each thread where it packs on `threads` threads as
// pack(in, out, threads) does (same bytes for every thread count).
class ZORVEK_CXX_API Packer {
public:
    explicit Packer(unsigned threads = 1) noexcept : threads_(threads) {}
    void update(bytes in, std::vector<std::uint8_t> &out);
    void finish(std::vector<std::uint8_t> &out);

private:
    void drain(std::vector<std::uint8_t> &out, bool all);
    void append_packed(bytes in, std::vector<std::uint8_t> &out) const;
    std::size_t window_size() const noexcept;
    std::vector<std::uint8_t> window_;
    bool finished_ = false;
    unsigned threads_ = 1;
};

// The validating unpacker fed in pieces.  Holds at most one incomplete
// chunk (128 bytes).  Offsets in errors count from the start of the whole
// stream.  finish() throws truncated_stream if the stream stops inside a
// chunk.
class ZORVEK_CXX_API Unpacker {
public:
    explicit Unpacker(std::size_t limit = no_limit) : limit_(limit) {}
    void update(bytes in, std::vector<std::uint8_t> &out);
    void finish();
    std::size_t consumed() const noexcept { return consumed_; }  // stream bytes read
    std::size_t produced() const noexcept { return produced_; }  // bytes unpacked

private:
    std::size_t limit_;
    std::array<std::uint8_t, 128> partial_{};
    std::size_t partial_size_ = 0;
    std::size_t consumed_ = 0;
    std::size_t produced_ = 0;
    bool failed_ = false;
};

}  // namespace zorvek

#endif
