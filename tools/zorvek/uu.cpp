// SPDX-License-Identifier: MIT
// zorvek uuencode / uudecode: the standard uuencode text format.
//
//   begin MODE NAME
//   M<60 characters>            45 bytes a line; the first character is the
//   ...                         line's byte count, then 4 characters for
//   `                           every 3 bytes (the last group zero-padded);
//   end                         "`" stands for 0, a "`" line ends the data.
//
// The characters are the library's printable encoding.  uudecode accepts
// what sharutils' uuencode and Python's binascii.b2a_uu write (spaces or
// "`" for 0, "\r\n" line ends), skips lines before "begin", and writes to
// the output given on the command line, never to the name in the file.
#include "commands.h"
#include "io.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace tool {
namespace {

constexpr std::size_t kLineBytes = 45;

// The count character of a line: "`" for 0, else count + 0x20.
std::uint8_t count_char(std::size_t n) {
    return static_cast<std::uint8_t>(n == 0 ? '`' : n + 0x20);
}

// Reads a text stream line by line in bounded memory.
class Lines {
public:
    explicit Lines(Input &in) : in_(in), block_(1 << 16) {}
    // The next line without its "\n" (and "\r"); false at the end.
    bool next(std::string &line) {
        line.clear();
        for (;;) {
            if (at_ == end_) {
                end_ = in_.read(block_);
                at_ = 0;
                if (end_ == 0) {
                    if (line.empty()) return false;
                    break;
                }
            }
            const std::uint8_t c = block_[at_++];
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
            if (line.size() > 4096)
                throw Failure(in_.name() + ": line " + std::to_string(number_ + 1) + ": line too long");
        }
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    std::size_t number() const { return number_; }

private:
    Input &in_;
    std::vector<std::uint8_t> block_;
    std::size_t at_ = 0, end_ = 0, number_ = 0;
};

bool is_blank_tail(std::string_view rest) {
    return rest.find_first_not_of(" `\t") == std::string_view::npos;
}

}  // namespace

int uuencode(const std::string &input, const std::string &output, std::string name,
             std::optional<unsigned> mode) {
    Input in(input);
    if (name.empty()) {
        const auto slash = input.rfind('/');
        name = input == "-" ? "stdin" : input.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    if (name.find_first_of("\n\r") != std::string::npos) throw Failure("--name: contains a line break");
    if (!mode) {
        struct stat st {};
        mode = input != "-" && ::stat(input.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0644u;
    }
    Output out(output, in);
    Progress progress("zorvek uuencode", in.size_hint());
    char header[64];
    std::snprintf(header, sizeof header, "begin %03o ", *mode & 0777u);
    out.write(zorvek::as_bytes(std::string(header) + name + "\n"));

    // Whole lines of 45 bytes from each block; a partial line waits for more.
    std::vector<std::uint8_t> block(kBlock), text;
    std::size_t held = 0;
    for (;;) {
        const std::size_t n = in.read(zorvek::mutable_bytes(block).subspan(held));
        progress.add(n);
        const std::size_t have = held + n;
        const bool last = n == 0 || have < block.size();
        std::size_t at = 0;
        text.clear();
        while (have - at >= kLineBytes || (last && at < have)) {
            const std::size_t count = std::min(kLineBytes, have - at);
            text.push_back(count_char(count));
            const auto chars = zorvek::encode(zorvek::bytes(block).subspan(at, count));
            text.insert(text.end(), chars.begin(), chars.end());
            text.push_back('\n');
            at += count;
        }
        out.write(text);
        held = have - at;
        std::copy(block.begin() + static_cast<std::ptrdiff_t>(at),
                  block.begin() + static_cast<std::ptrdiff_t>(have), block.begin());
        if (last) break;
    }
    out.write(zorvek::as_bytes("`\nend\n"));
    out.commit();
    return 0;
}

int uudecode(const std::string &input, const std::string &output) {
    Input in(input);
    Output out(output, in);
    Lines lines(in);
    std::string line;
    const auto bad = [&](const std::string &what) -> Failure {
        return Failure(in.name() + ": line " + std::to_string(lines.number()) + ": " + what);
    };
    for (;;) {
        if (!lines.next(line)) throw Failure(in.name() + ": no \"begin\" line");
        if (line.rfind("begin-base64", 0) == 0) throw bad("base64 uuencoding is not supported");
        if (line.rfind("begin ", 0) == 0) break;
    }
    std::vector<std::uint8_t> group(4096), plain;
    for (;;) {
        if (!lines.next(line)) throw Failure(in.name() + ": cut off: no \"end\" line");
        const std::string_view l(line);
        if (l.rfind("end", 0) == 0 && is_blank_tail(l.substr(3))) break;  // no "`" line
        if (l.empty() || l[0] == '`' || l[0] == ' ') {  // a line of 0 bytes
            if (!is_blank_tail(l.substr(l.empty() ? 0 : 1))) throw bad("characters after a zero count");
            if (!lines.next(line) || line.find_first_not_of(" \t", 3) != std::string::npos ||
                line.rfind("end", 0) != 0)
                throw bad("expected \"end\"");
            break;
        }
        const auto c0 = static_cast<std::uint8_t>(l[0]);
        if (c0 < 0x20 || c0 > 0x60) throw bad("bad count character");
        const std::size_t count = (c0 - 0x20u) & 0x3Fu;
        const std::size_t need = zorvek::encoded_size(count);
        const std::string_view chars = l.substr(1, need);
        if (chars.size() < need)
            throw bad(std::to_string(count) + " bytes need " + std::to_string(need) +
                      " characters, the line has " + std::to_string(chars.size()));
        for (char c : chars)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x60)
                throw bad("character outside the uuencode alphabet");
        if (!is_blank_tail(l.substr(1 + need))) throw bad("unexpected characters at the end");
        zorvek::decode(zorvek::as_bytes(chars), group);
        plain.insert(plain.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(count));
        if (plain.size() >= kBlock) {
            out.write(plain);
            plain.clear();
        }
    }
    out.write(plain);
    out.commit();
    return 0;
}

}  // namespace tool
