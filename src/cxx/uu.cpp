// SPDX-License-Identifier: MIT
// uuencoded files for the C++ interface: the writer and the reader, one-call
// and incremental, over the whole-buffer encode() and decode().
#include "common.h"
#include "zorvek32.hpp"

#include <cstdio>
#include <cstring>

namespace zorvek {
namespace {

constexpr std::size_t kLineChars = 1 + encoded_size(uu_line_bytes) + 1;  // count, groups, "\n"

// The count character of a line: "`" for 0, else 0x20 + n.
char count_char(std::size_t n) { return static_cast<char>(n == 0 ? '`' : 0x20 + n); }

[[noreturn]] void bad_argument(const std::string &what) {
    throw error(errc::malformed_uu, "zorvek: uuencode: " + what);
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Only spaces, tabs and "`" (padding some writers leave at a line's end).
bool blank(std::string_view rest) { return rest.find_first_not_of(" `\t") == std::string_view::npos; }

bool is_end(std::string_view l) { return starts_with(l, "end") && blank(l.substr(3)); }

bool digit(char c) { return c >= '0' && c <= '9'; }

std::string printable(unsigned char c) {
    char text[16];
    if (c >= 0x21 && c < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", c);
    else
        std::snprintf(text, sizeof text, "0x%02x", c);
    return text;
}

// Encodes `lines` whole lines of `in` into `to`, kLineChars each: a batch
// of lines at a time in one encode() call into a scratch block, whose
// characters are then laid out between the count characters and "\n"s.
void encode_lines(const std::uint8_t *in, std::size_t lines, char *to) {
    constexpr std::size_t kChars = kLineChars - 2;
    constexpr std::size_t kBatch = 256;
    std::uint8_t scratch[kBatch * kChars];
    while (lines > 0) {
        const std::size_t k = lines < kBatch ? lines : kBatch;
        encode(bytes(in, k * uu_line_bytes), mutable_bytes(scratch, k * kChars));
        for (std::size_t i = 0; i < k; ++i, to += kLineChars) {
            to[0] = count_char(uu_line_bytes);
            std::memcpy(to + 1, scratch + i * kChars, kChars);
            to[kLineChars - 1] = '\n';
        }
        in += k * uu_line_bytes;
        lines -= k;
    }
}

}  // namespace

// ---- writer ---------------------------------------------------------------------

UuEncoder::UuEncoder(std::string_view name, unsigned mode) {
    if (name.empty()) bad_argument("the name is empty");
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        bad_argument("the name holds a line break or a NUL byte");
    if (mode > 07777) {
        char text[64];
        std::snprintf(text, sizeof text, "mode %o is not a permission mode (0 to 7777)", mode);
        bad_argument(text);
    }
    // sharutils writes the permission bits alone, in octal with no padding.
    char head[32];
    std::snprintf(head, sizeof head, "begin %o ", mode & 0777u);
    // The reader's bound holds for the begin line too.
    if (std::strlen(head) + name.size() > uu_max_line)
        bad_argument("the name is longer than the " + std::to_string(uu_max_line - std::strlen(head)) +
                     " bytes a begin line has room for");
    header_.reserve(std::strlen(head) + name.size() + 1);
    header_ = head;
    header_.append(name);
    header_ += '\n';
}

void UuEncoder::begin(std::string &out) {
    if (!begun_) out += header_;
    begun_ = true;
}

void UuEncoder::update(bytes in, std::string &out) {
    if (failed_) throw error(errc::bad_state, "zorvek: uuencoder used after finish() or an error");
    failed_ = true;
    begin(out);
    if (held_ + in.size() >= uu_line_bytes) {
        std::size_t at = 0;
        // Complete the held line first, then whole lines straight from `in`.
        if (held_ > 0) {
            at = uu_line_bytes - held_;
            detail::copy_bytes(hold_.data() + held_, in.data(), at);
            const std::size_t old = out.size();
            out.resize(old + kLineChars);
            encode_lines(hold_.data(), 1, out.data() + old);
            held_ = 0;
        }
        const std::size_t lines = (in.size() - at) / uu_line_bytes;
        const std::size_t old = out.size();
        out.resize(old + lines * kLineChars);
        encode_lines(in.data() + at, lines, out.data() + old);
        at += lines * uu_line_bytes;
        in = in.subspan(at);
    }
    detail::copy_bytes(hold_.data() + held_, in.data(), in.size());
    held_ += in.size();
    failed_ = false;
}

void UuEncoder::finish(std::string &out) {
    if (failed_) throw error(errc::bad_state, "zorvek: uuencoder used after finish() or an error");
    failed_ = true;
    begin(out);
    if (held_ > 0) {
        const std::size_t old = out.size();
        const std::size_t chars = encoded_size(held_);
        out.resize(old + 2 + chars);
        out[old] = count_char(held_);
        encode(bytes(hold_.data(), held_),
               mutable_bytes(reinterpret_cast<std::uint8_t *>(out.data() + old + 1), chars));
        out[old + 1 + chars] = '\n';
        held_ = 0;
    }
    out += "`\nend\n";
}

std::string uuencode(bytes data, std::string_view name, unsigned mode) {
    UuEncoder encoder(name, mode);
    std::string out;
    out.reserve(name.size() + 16 + data.size() / uu_line_bytes * kLineChars + kLineChars + 6);
    encoder.update(data, out);
    encoder.finish(out);
    return out;
}

// ---- reader ---------------------------------------------------------------------

void UuDecoder::fail(std::size_t number, const std::string &what) {
    failed_ = true;
    throw error(errc::malformed_uu, "zorvek: line " + std::to_string(number) + ": " + what, number);
}

// Keeps the start of an unfinished line until its end arrives.  Before the
// begin line only its first bytes matter (enough to tell a begin line that
// is too long); after it, a line over the bound is an error at once.
void UuDecoder::hold(std::string_view text) {
    const std::size_t bound = uu_max_line + 1;  // a "\r" may still come
    if (partial_.size() + text.size() > bound) {
        if (state_ != state::before) fail(line_ + 1, "line too long");
        text = text.substr(0, bound - partial_.size());
        partial_long_ = true;
    }
    partial_.append(text);
}

void UuDecoder::line(std::string_view l, std::vector<std::uint8_t> &out) {
    const std::size_t number = ++line_;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    const bool too_long = l.size() > uu_max_line || partial_long_;
    partial_long_ = false;
    switch (state_) {
    case state::before: {
        if (starts_with(l, "begin-base64 ")) {
            if (l.size() > 13 && digit(l[13])) fail(number, "base64 uuencoding (begin-base64) is not supported");
            return;
        }
        if (!starts_with(l, "begin ") || l.size() < 7 || !digit(l[6])) return;  // text before the file
        if (too_long) fail(number, "line too long");
        std::size_t at = 6;
        unsigned mode = 0;
        for (; at < l.size() && digit(l[at]); ++at) {
            if (l[at] > '7') fail(number, "mode on the begin line is not octal");
            mode = mode * 8 + static_cast<unsigned>(l[at] - '0');
            if (mode > 07777) fail(number, "mode on the begin line is above 7777");
        }
        if (at + 1 >= l.size() || l[at] != ' ') fail(number, "begin line has no file name");
        const std::string_view name = l.substr(at + 1);
        // What the writer refuses to write is refused here too.
        if (name.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos)
            fail(number, "file name on the begin line holds a NUL byte or a carriage return");
        name_.assign(name);
        mode_ = mode;
        state_ = state::body;
        return;
    }
    case state::body:
        break;
    case state::end:
        if (too_long) fail(number, "line too long");
        if (!is_end(l)) fail(number, "expected \"end\" after the line of no bytes");
        state_ = state::done;
        return;
    case state::done:
        return;
    }

    if (too_long) fail(number, "line too long");
    const unsigned char c0 = l.empty() ? static_cast<unsigned char>('`') : static_cast<unsigned char>(l[0]);
    if (c0 == 'e' && is_end(l)) {  // an "end" without the "`" line before it
        state_ = state::done;
        return;
    }
    if (c0 == '`' || c0 == ' ') {  // a line of no bytes ends the data
        if (!blank(l.substr(l.empty() ? 0 : 1))) fail(number, "characters after a count of 0");
        state_ = state::end;
        return;
    }
    if (c0 < 0x20 || c0 > 0x60) fail(number, "bad count character " + printable(c0));
    const std::size_t count = c0 - 0x20u;
    const std::size_t need = encoded_size(count);
    const std::string_view chars = l.substr(1, need);
    if (chars.size() < need)
        fail(number, std::to_string(count) + " bytes need " + std::to_string(need) +
                         " characters, the line has " + std::to_string(chars.size()));
    // Every character must be in 0x20..0x60, checked as it is decoded.
    const std::size_t old = out.size();
    out.resize(old + decoded_size(need));
    try {
        decode_strict(as_bytes(chars), mutable_bytes(out).subspan(old));
    } catch (const error &e) {
        if (e.code() != errc::invalid_character) throw;
        out.resize(old);
        const std::size_t i = e.offset();
        fail(number, "character " + printable(static_cast<unsigned char>(chars[i])) + " in column " +
                         std::to_string(i + 2) + " is outside the uuencode alphabet");
    }
    if (!blank(l.substr(1 + need))) {
        out.resize(old);
        fail(number, "unexpected characters at the end of the line, after its " + std::to_string(need) +
                         " characters");
    }
    out.resize(old + count);
}

// The common case, read without the general line parser: whole lines of
// 45 bytes ("M", 60 characters, "\n") at the start of `text`, a batch at a
// time, their characters gathered into one block and decoded by one call.
// Stops at the first line of another shape, and at a line with a character
// outside the alphabet (which may also be a line break or "\r" that makes
// it a line of another shape): the general parser then reads that line and
// says what is wrong with it.  Returns the text read; `line` counts the
// lines read.
namespace {
std::size_t full_lines(std::string_view text, std::vector<std::uint8_t> &out, std::size_t &line) {
    constexpr std::size_t kChars = kLineChars - 2, kBatch = 256;
    std::uint8_t scratch[kBatch * kChars];
    std::size_t at = 0;
    for (;;) {
        std::size_t k = 0;
        const char *p = text.data() + at;
        for (std::size_t left = text.size() - at; k < kBatch && left >= kLineChars; ++k) {
            if (p[0] != 'M' || p[kLineChars - 1] != '\n') break;
            std::memcpy(scratch + k * kChars, p + 1, kChars);
            p += kLineChars;
            left -= kLineChars;
        }
        if (k == 0) return at;
        const std::size_t old = out.size();
        out.resize(old + k * uu_line_bytes);
        std::size_t good = k;
        try {
            decode_strict(bytes(scratch, k * kChars), mutable_bytes(out).subspan(old));
        } catch (const error &e) {
            if (e.code() != errc::invalid_character) throw;
            good = e.offset() / kChars;
        }
        out.resize(old + good * uu_line_bytes);
        line += good;
        at += good * kLineChars;
        if (good < kBatch) return at;
    }
}
}  // namespace

void UuDecoder::update(std::string_view text, std::vector<std::uint8_t> &out) {
    if (failed_) throw error(errc::bad_state, "zorvek: uudecoder used after finish() or an error");
    failed_ = true;  // until this piece is read whole
    while (!text.empty() && state_ != state::done) {
        if (state_ == state::body && partial_.empty()) {
            text.remove_prefix(full_lines(text, out, line_));
            if (text.empty()) break;
        }
        const void *nl = std::memchr(text.data(), '\n', text.size());
        if (nl == nullptr) {
            hold(text);
            break;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(nl) - text.data());
        if (!partial_.empty()) {
            hold(text.substr(0, end));
            std::string whole;
            whole.swap(partial_);
            line(whole, out);
        } else {
            line(text.substr(0, end), out);
        }
        text.remove_prefix(end + 1);
    }
    failed_ = false;
}

void UuDecoder::finish() {
    if (failed_) throw error(errc::bad_state, "zorvek: uudecoder used after finish() or an error");
    failed_ = true;
    if (!partial_.empty() && state_ != state::done) {
        // A last line without its "\n".  Only an "end" line completes the
        // file there, so a data line read here is never given out.
        std::vector<std::uint8_t> ignored;
        std::string whole;
        whole.swap(partial_);
        line(whole, ignored);
    }
    if (state_ == state::before) fail(line_ + 1, "no \"begin\" line");
    if (state_ != state::done) fail(line_ + 1, "cut off: no \"end\" line");
}

uu_file uudecode(std::string_view text) {
    UuDecoder decoder;
    uu_file file{};
    file.data.reserve(text.size() / 4 * 3);
    decoder.update(text, file.data);
    decoder.finish();
    file.name = decoder.name();
    file.mode = decoder.mode();
    return file;
}

}  // namespace zorvek
