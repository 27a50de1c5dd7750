// SPDX-License-Identifier: MIT
// zorvek crc FILE...: "xxxx  name" per file, as the *sum tools print, with
// the CRC-16/ARC in four lowercase hex digits.  A file that cannot be read
// gets a message on standard error; the others are still checksummed and
// the exit status is 1.
//
// zorvek crc --check MANIFEST...: reads such lines back and checks each
// file, as sha256sum --check does: "name: OK", "name: FAILED", "name: FAILED
// open or read", warnings counting badly formatted lines, unreadable files
// and mismatches, and the same --quiet, --status, --strict, --warn and
// --ignore-missing.  Names holding "\\", "\n" or "\r" are written escaped
// on a line that starts with "\\", and read back so, as coreutils does.
#include "commands.h"
#include "io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tool {
namespace {

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

// `name` with "\\", "\n" and "\r" escaped.
std::string escaped(std::string_view name) {
    std::string text;
    for (const char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

// The inverse of escaped(); nothing for an escape it does not write.
std::optional<std::string> unescaped(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': name += '\\'; break;
        case 'n': name += '\n'; break;
        case 'r': name += '\r'; break;
        default: return std::nullopt;
        }
    }
    return name;
}

// `blocks` holds two page-aligned blocks of kBlock bytes: one is read (on a
// thread of its own) while the other is summed.
std::uint16_t checksum(const std::string &file, std::vector<std::uint8_t> &blocks) {
    constexpr std::size_t kPage = 4096;
    const std::size_t skew = reinterpret_cast<std::uintptr_t>(blocks.data()) % kPage;
    std::uint8_t *const first = blocks.data() + (skew == 0 ? 0 : kPage - skew);
    const zorvek::mutable_bytes block[2] = {{first, kBlock}, {first + kBlock, kBlock}};
    Input in(file);
    Progress progress("zorvek crc " + shown(file), in.size_hint());
    zorvek::Crc16 sum;
    BackgroundReader reader(in);
    int at = 0;
    reader.start(block[at]);
    while (const std::size_t n = reader.wait()) {
        if (n == kBlock) reader.start(block[at ^ 1]);  // a read stops short only at the end
        sum.update(block[at].first(n));
        progress.add(n);
        if (n < kBlock) break;
        at ^= 1;
    }
    return sum.value();
}

void complain(const std::string &what) {
    flush_stdout();  // the lines before it first, as they were printed
    std::fprintf(stderr, "zorvek: %s\n", what.c_str());
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Entry {
    std::uint16_t sum;
    std::string name;
};

// "xxxx  name" or "xxxx *name", after optional blanks, escaped when it
// starts with "\\".  Nothing for a line that is not so.
std::optional<Entry> parse(std::string_view line) {
    const auto start = line.find_first_not_of(" \t");
    line.remove_prefix(start == std::string_view::npos ? line.size() : start);
    const bool escape = !line.empty() && line[0] == '\\';
    if (escape) line.remove_prefix(1);
    if (line.size() < 7) return std::nullopt;
    unsigned sum = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(line[static_cast<std::size_t>(i)]);
        if (d < 0) return std::nullopt;
        sum = sum * 16 + static_cast<unsigned>(d);
    }
    if (line[4] != ' ' || (line[5] != ' ' && line[5] != '*')) return std::nullopt;
    const std::string_view name = line.substr(6);
    // No file has a NUL in its name: opening what comes before it would
    // check another file than the line names.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    Entry entry{static_cast<std::uint16_t>(sum), std::string(name)};
    if (escape) {
        auto plain = unescaped(name);
        if (!plain) return std::nullopt;
        entry.name = std::move(*plain);
    }
    return entry;
}

// Lines of a manifest, found with memchr, each at most kMaxLine bytes (a
// longer one is returned cut, flagged, and counts as badly formatted).
class Lines {
public:
    static constexpr std::size_t kMaxLine = 1 << 16;
    explicit Lines(Input &in) : in_(in), block_(1 << 16) {}
    bool next(std::string &line, bool &too_long) {
        line.clear();
        too_long = false;
        for (;;) {
            if (at_ == end_) {
                end_ = in_.read(block_);
                at_ = 0;
                if (end_ == 0) return !line.empty() || too_long;
            }
            const char *from = reinterpret_cast<const char *>(block_.data()) + at_;
            const void *nl = std::memchr(from, '\n', end_ - at_);
            const std::size_t take =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - from) : end_ - at_;
            const std::size_t room = kMaxLine - std::min(kMaxLine, line.size());
            if (take > room) too_long = true;
            line.append(from, std::min(take, room));
            at_ += take;
            if (nl) {
                ++at_;
                return true;
            }
        }
    }

private:
    Input &in_;
    std::vector<std::uint8_t> block_;
    std::size_t at_ = 0, end_ = 0;
};

std::string plural(std::size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Checks the files one manifest lists; true when all is well.
bool check(const std::string &manifest, const CheckOptions &options, std::vector<std::uint8_t> &block) {
    Input in(manifest);
    Lines lines(in);
    std::string line;
    bool too_long = false;
    std::size_t number = 0, bad_lines = 0, good_lines = 0, unreadable = 0, mismatched = 0, verified = 0;
    while (lines.next(line, too_long)) {
        ++number;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;  // blank lines and comments
        const std::optional<Entry> entry = too_long ? std::nullopt : parse(line);
        if (!entry) {
            ++bad_lines;
            if (options.warn)
                complain(in.name() + ": " + std::to_string(number) +
                         ": improperly formatted CRC-16 checksum line");
            continue;
        }
        ++good_lines;
        // As coreutils: the name escaped only when it holds a line break.
        const bool escape = entry->name.find('\n') != std::string::npos;
        std::string head;
        if (escape) head += '\\';
        head += escape ? escaped(entry->name) : entry->name;
        head += ": ";
        std::uint16_t sum = 0;
        try {
            if (options.ignore_missing && entry->name != "-" && ::access(entry->name.c_str(), F_OK) != 0 &&
                errno == ENOENT)
                continue;
            sum = checksum(entry->name, block);
        } catch (const Failure &e) {
            complain(e.what());
            ++unreadable;
            if (!options.status) print(head + "FAILED open or read\n");
            continue;
        }
        ++verified;
        if (sum != entry->sum) {
            ++mismatched;
            if (!options.status) print(head + "FAILED\n");
        } else if (!options.status && !options.quiet) {
            print(head + "OK\n");
        }
    }
    if (good_lines == 0) {
        complain(in.name() + ": no properly formatted checksum lines found");
        return false;
    }
    if (!options.status) {
        if (bad_lines > 0)
            complain("WARNING: " + plural(bad_lines, "line is", "lines are") + " improperly formatted");
        if (unreadable > 0)
            complain("WARNING: " + plural(unreadable, "listed file", "listed files") + " could not be read");
        if (mismatched > 0)
            complain("WARNING: " + plural(mismatched, "computed checksum", "computed checksums") +
                     " did NOT match");
    }
    if (options.ignore_missing && verified == 0 && unreadable == 0 && mismatched == 0) {
        complain(in.name() + ": no file was verified");
        return false;
    }
    return unreadable == 0 && mismatched == 0 && (!options.strict || bad_lines == 0);
}

}  // namespace

int crc(const std::vector<std::string> &files) {
    std::vector<std::uint8_t> block(2 * kBlock + 4096);
    int status = 0;
    for (const std::string &file : files) {
        try {
            const std::uint16_t sum = checksum(file, block);
            // As coreutils: a name that would break the line is escaped, and
            // the line starts with "\\" to say so.
            std::string line;
            const bool escape = file.find_first_of("\\\n\r") != std::string::npos;
            if (escape) line += '\\';
            line += hex4(sum);
            line += "  ";
            line += escape ? escaped(file) : file;
            line += '\n';
            print(line);
        } catch (const Failure &e) {
            complain(e.what());
            status = 1;
        }
    }
    return status;
}

int crc_check(const std::vector<std::string> &manifests, const CheckOptions &options) {
    std::vector<std::uint8_t> block(2 * kBlock + 4096);
    int status = 0;
    for (const std::string &manifest : manifests) {
        try {
            if (!check(manifest, options, block)) status = 1;
        } catch (const Failure &e) {
            complain(e.what());
            status = 1;
        }
    }
    return status;
}

}  // namespace tool
