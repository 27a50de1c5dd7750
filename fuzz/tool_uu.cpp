// SPDX-License-Identifier: MIT
// The uuencode reader and writer (the ones the zorvek tool uses) on raw,
// hostile text.  The reader either refuses the text with errc::malformed_uu
// and the number of a line that exists (or the one after the last), or
// gives a file that the writer and reader carry through unchanged, name and
// mode included.  The UuDecoder fed in pieces (their sizes drawn from the
// first input byte) gives the same bytes or the same error as the one-call
// form.  The input read as plain bytes must also survive uuencode then
// uudecode.  Any other exception escapes and counts as a fault.
#include "fuzz.h"
#include "zorvek32.hpp"

#include <algorithm>
#include <string_view>

namespace {

struct Outcome {
    bool ok = false;
    zorvek::uu_file file{};
    std::size_t line = 0;
};

Outcome one_call(std::string_view text) {
    Outcome o;
    try {
        o.file = zorvek::uudecode(text);
        o.ok = true;
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::malformed_uu);
        o.line = e.offset();
    }
    return o;
}

Outcome in_pieces(std::string_view text, std::size_t piece) {
    Outcome o;
    zorvek::UuDecoder decoder;
    try {
        for (std::size_t at = 0; at < text.size(); at += piece)
            decoder.update(text.substr(at, piece), o.file.data);
        decoder.finish();
        o.ok = true;
        o.file.name = decoder.name();
        o.file.mode = decoder.mode();
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::malformed_uu);
        o.line = e.offset();
        // A reader that threw refuses to go on.
        bool refused = false;
        try {
            decoder.finish();
        } catch (const zorvek::error &again) {
            refused = again.code() == zorvek::errc::bad_state;
        }
        ZF_CHECK(refused);
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const Outcome whole = one_call(text);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                              (!text.empty() && text.back() != '\n');
    if (!whole.ok) {
        ZF_CHECK(whole.line >= 1 && whole.line <= lines + 1);
    } else {
        ZF_CHECK(!whole.file.name.empty() && whole.file.mode <= 07777);
        const auto again = zorvek::uudecode(zorvek::uuencode(whole.file.data, whole.file.name, whole.file.mode));
        ZF_CHECK(again.data == whole.file.data && again.name == whole.file.name &&
                 again.mode == (whole.file.mode & 0777u));
    }
    const Outcome cut = in_pieces(text, 1 + (size > 0 ? data[0] % 97 : 0));
    ZF_CHECK(cut.ok == whole.ok && cut.line == whole.line);
    if (whole.ok) ZF_CHECK(cut.file.data == whole.file.data && cut.file.name == whole.file.name &&
                           cut.file.mode == whole.file.mode);

    const zorvek::bytes plain(data, size);
    const auto back = zorvek::uudecode(zorvek::uuencode(plain, "name", 0644));
    ZF_CHECK(back.name == "name" && back.mode == 0644 && std::equal(back.data.begin(), back.data.end(), data, data + size));
    return 0;
}
