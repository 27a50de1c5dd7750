// SPDX-License-Identifier: MIT
// uuencoded files through the C++ interface: the writer's bytes against
// what sharutils' uuencode writes, the reader on the texts of other writers
// and on malformed ones, and the incremental forms fed in random pieces.
#include "zorvek32.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zorvek::errc;

// Byte i holds i, so a dropped or swapped byte changes the text. The cast would wrap after 255,
// which the lengths used here (45, 46 and 100) never reach.
Bytes iota(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// Texts written by sharutils 4.15 (uuencode FILE n).
const std::string k45 =
    "M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL\n";

TEST(Uuencode, WritesWhatSharutilsWrites) {
    // A data line opens with a count character, 32 plus the number of bytes: "M" is 77, a full
    // line of 45. The 46th byte therefore starts a line of its own with "!", 33. That byte is 45,
    // or 00101101: its first six bits give 11, written "+", the last two with zero bits appended
    // give 16, written "0", and "`" fills the group.
    const struct {
        Bytes data;
        std::string name;
        unsigned mode;
        std::string text;
    } cases[] = {
        {{}, "n", 0644, "begin 644 n\n`\nend\n"},
        {Bytes(4, 0), "n", 0644, "begin 644 n\n$````````\n`\nend\n"},
        {iota(45), "n", 0644, "begin 644 n\n" + k45 + "`\nend\n"},
        {iota(46), "n", 0644, "begin 644 n\n" + k45 + "!+0``\n`\nend\n"},
        {{'h', 'i', '\n'}, "f", 0755, "begin 755 f\n#:&D*\n`\nend\n"},
        // Modes as sharutils prints them: no padding, permission bits only.
        {{}, "f", 044, "begin 44 f\n`\nend\n"},
        {{}, "f", 0, "begin 0 f\n`\nend\n"},
        {{}, "f", 04755, "begin 755 f\n`\nend\n"},
        {{}, "a b", 0600, "begin 600 a b\n`\nend\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zorvek::uuencode(c.data, c.name, c.mode), c.text) << c.text;
        const zorvek::uu_file back = zorvek::uudecode(c.text);
        EXPECT_EQ(back.data, c.data);
        EXPECT_EQ(back.name, c.name);
        // The setuid bit of 04755 never reaches the begin line, so only the permission bits can
        // come back.
        EXPECT_EQ(back.mode, c.mode & 0777u);
    }
}

TEST(Uuencode, RefusesNamesAndModesThatCannotBeWritten) {
    // The last name needs its explicit length: built from the literal alone, the view would stop
    // at the NUL and be the valid name "a".
    for (const std::string_view name : {std::string_view(""), std::string_view("a\nb"),
                                        std::string_view("a\r"), std::string_view("a\0b", 3)}) {
        EXPECT_THROW(zorvek::uuencode({}, name), zorvek::error);
        // The incremental form has to refuse in its constructor, before any text is produced. No
        // input line is at fault, so the error carries no_offset instead of a line number.
        try {
            zorvek::UuEncoder encoder(name);
            ADD_FAILURE() << "accepted";
        } catch (const zorvek::error &e) {
            EXPECT_EQ(e.code(), errc::malformed_uu);
            EXPECT_EQ(e.offset(), zorvek::error::no_offset);
        }
    }
    // 010000 is the first value past the four octal digits of a mode. 07777 is still accepted,
    // although the bits above 0777 are not written.
    EXPECT_THROW(zorvek::uuencode({}, "f", 010000), zorvek::error);
    EXPECT_NO_THROW(zorvek::uuencode({}, "f", 07777));
    // The longest name whose begin line the reader takes back, and one more.
    const std::string longest(zorvek::uu_max_line - 10, 'n');
    // "begin 644 " takes 10 characters, so this name fills the line to exactly uu_max_line.
    EXPECT_EQ(zorvek::uudecode(zorvek::uuencode({}, longest, 0644)).name, longest);
    EXPECT_THROW(zorvek::uuencode({}, longest + "n", 0644), zorvek::error);
    // The limit is on the whole line, not on the name: mode 044 is printed as "44", one digit
    // shorter, which leaves room for the extra character.
    EXPECT_EQ(zorvek::uudecode(zorvek::uuencode({}, longest + "n", 044)).name, longest + "n");
}

TEST(Uudecode, ReadsOtherWritersAndSkipsTextAround) {
    // "#" is 35, a count of 3. The other four characters less 32 are 24, 22, 9 and 35, whose
    // six-bit groups join into 0x61 0x62 0x63.
    const std::string body = "#86)C\n";  // "abc"
    // In the last row, three lines that only resemble a begin line and one of 100000 characters
    // have to be skipped, the blanks inside and after the name belong to it, and whatever follows
    // "end" is ignored.
    const struct {
        std::string text;
        const char *name;
        unsigned mode;
    } cases[] = {
        {"begin 644 x\n" + body + "`\nend\n", "x", 0644},
        // binascii.b2a_uu without backtick: spaces for 0, " " as the last line.
        {"begin 600 x\n$        \n \nend\n", "x", 0600},
        {"begin 644 x\r\n#86)C\r\n`\r\nend\r\n", "x", 0644},                    // CRLF
        {"begin 644 x\n" + body + "end\n", "x", 0644},                           // no "`" line
        {"begin 644 x\n" + body + "`\nend", "x", 0644},                          // no last "\n"
        {"begin 644 x\n#86)C  ``\n`  \nend \n", "x", 0644},                      // padded lines
        {"Subject: begin\n" + std::string(100000, 'h') + "\nbegin the day\nbegin-base64 now\n"
             "begin 1777 two  words \n" + body + "`\nend\nsignature\n\x01\xff garbage",
         "two  words ", 01777},
    };
    for (const auto &c : cases) {
        const zorvek::uu_file f = zorvek::uudecode(c.text);
        EXPECT_EQ(f.name, c.name) << c.text.substr(0, 40);
        EXPECT_EQ(f.mode, c.mode);
        // The mode doubles as the selector of the expected data: the 0600 row is the one holding
        // four zero bytes. Its eight spaces decode to six bytes, of which the count "$" (4) keeps
        // four.
        EXPECT_EQ(f.data, Bytes(c.mode == 0600 ? Bytes(4, 0) : Bytes{'a', 'b', 'c'}));
    }
}

std::string many(const std::string &line, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += line;
    return text;
}

TEST(Uudecode, MalformedTextNamesTheLine) {
    // 100 bytes split into 45, 45 and 10, and a count of 10 is written "*" (42).
    const std::string good = zorvek::uuencode(iota(100), "n");  // lines: begin, M, M, *, `, end
    // The begin line is 12 characters with its "\n"; a full data line is one count character, 60
    // characters for 45 bytes and the "\n", 62 in all.
    const std::string m = good.substr(12, 62);                  // the first data line with "\n"
    // `line` counts from 1 and is what offset() has to report. When "begin" or "end" never comes,
    // it is the line after the last one: 1 for an empty text, 4 after three lines. Columns count
    // from 1 too, the count character included, so index 20 of a line is column 21.
    const struct {
        std::string text;
        std::size_t line;
        const char *says;
    } cases[] = {
        {"", 1, "no \"begin\""},
        {"no begin here\nbegin\nbegin x\n", 4, "no \"begin\""},
        {"begin 644 n\n" + m, 3, "no \"end\""},
        {"begin 644 n\n" + m + "`\n", 4, "no \"end\""},
        {"begin 644 n\n" + m + "`\nned\n", 4, "expected \"end\""},
        {"begin 648 n\n", 1, "not octal"},
        {"begin 17777 n\n", 1, "above 7777"},
        {"begin 644\n", 1, "no file name"},
        {"begin 644 \n", 1, "no file name"},
        {std::string("begin 644 a\0b\n", 14), 1, "NUL"},
        {"begin 644 a\rb\n", 1, "carriage return"},
        {"begin 644 a\r\r\n", 1, "carriage return"},
        {"begin-base64 644 n\n", 1, "base64"},
        {"begin 644 n\n" + m.substr(0, 55) + "\n", 2, "need 60 characters, the line has 54"},
        {"begin 644 n\n" + m.substr(0, 20) + "\x7f" + m.substr(21), 2, "0x7f in column 21"},
        {"begin 644 n\n" + m.substr(0, 20) + "a" + m.substr(21), 2, "'a' in column 21"},
        {"begin 644 n\n" + m.substr(0, 61) + "XYZ\n", 2, "end of the line"},
        // Faults after many whole lines, which are read a batch at a time.
        {"begin 644 n\n" + many(m, 300) + m.substr(0, 20) + "a" + m.substr(21), 302, "'a' in column 21"},
        {"begin 644 n\n" + many(m, 5) + m.substr(0, 30) + "\n" + m.substr(31), 7, "the line has 29"},
        {"begin 644 n\n" + many(m, 5) + m.substr(0, 60) + "\r\n", 7, "the line has 59"},
        {"begin 644 n\n" + many(m, 256) + m.substr(0, 61) + "XYZ\n", 258, "end of the line"},
        {"begin 644 n\nabc\n", 2, "bad count character 'a'"},
        {"begin 644 n\n\x7f\n", 2, "bad count character 0x7f"},
        {"begin 644 n\n\x01\n", 2, "bad count character 0x01"},
        {"begin 644 n\n`x\nend\n", 2, "after a count of 0"},
        {"begin 644 n\n" + std::string(zorvek::uu_max_line + 1, '`') + "\nend\n", 2, "too long"},
        {"begin 644 " + std::string(zorvek::uu_max_line, 'n') + "\n", 1, "too long"},
    };
    for (const auto &c : cases) {
        // The first size hands over the whole text in one call; 1 and 7 cut through lines and
        // through "\r\n". The reported line and message must not depend on where the cuts fall.
        for (const std::size_t piece : {c.text.size() + 1, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(c.text.substr(0, 70) + " in pieces of " + std::to_string(piece));
            zorvek::UuDecoder decoder;
            Bytes out;
            try {
                // The error may come from any update() or, when the text merely stops too early,
                // from finish(), so both stand inside the try.
                for (std::size_t at = 0; at < c.text.size(); at += piece)
                    decoder.update(std::string_view(c.text).substr(at, piece), out);
                decoder.finish();
                ADD_FAILURE() << "accepted";
            } catch (const zorvek::error &e) {
                EXPECT_EQ(e.code(), errc::malformed_uu);
                EXPECT_EQ(e.offset(), c.line);
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + ":"),
                          std::string::npos)
                    << e.what();
            }
            // A reader that threw refuses to go on.
            try {
                // The second error must be bad_state, not the first fault reported again.
                decoder.finish();
                ADD_FAILURE() << "finish() after an error";
            } catch (const zorvek::error &e) {
                EXPECT_EQ(e.code(), errc::bad_state);
            }
        }
    }
}

TEST(Uu, PiecesGiveWhatTheOneCallFormsGive) {
    // The fixed seed makes every run use the same data and the same cuts, so a failure can be
    // repeated.
    std::mt19937 rng(17);
    // The sizes lie on and beside multiples of 45, where a line fills up or a new one begins,
    // along with no data at all and a long input.
    for (const std::size_t n : {0u, 1u, 44u, 45u, 46u, 89u, 90u, 1000u, 200003u}) {
        Bytes data(n);
        for (auto &b : data) b = static_cast<std::uint8_t>(rng());
        const std::string whole = zorvek::uuencode(data, "piece.bin", 0640);

        zorvek::UuEncoder encoder("piece.bin", 0640);
        std::string text;
        for (std::size_t at = 0; at < n;) {
            // About a third of the pieces are empty on purpose: an update() with no bytes must
            // leave the text unchanged. The others stay below 200 bytes, so one may end inside a
            // line or complete several.
            const std::size_t piece = std::min<std::size_t>(n - at, rng() % 3 == 0 ? 0 : rng() % 200);
            encoder.update(zorvek::bytes(data).subspan(at, piece), text);
            at += piece;
        }
        encoder.finish(text);
        EXPECT_EQ(text, whole) << n;

        // The same text is read twice, with "\n" and with "\r\n" line ends; the lambda is called
        // on the spot to build the second form.
        for (const std::string &variant : {whole, [&] {
                 std::string crlf;
                 for (const char c : whole) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                 return crlf;
             }()}) {
            zorvek::UuDecoder decoder;
            Bytes out;
            for (std::size_t at = 0; at < variant.size();) {
                // Up to 129 characters can span two whole lines and parts of others, or end
                // between "\r" and "\n".
                const std::size_t piece = std::min<std::size_t>(variant.size() - at, rng() % 130);
                decoder.update(std::string_view(variant).substr(at, piece), out);
                at += piece;
            }
            decoder.finish();
            EXPECT_TRUE(decoder.started() && decoder.done());
            EXPECT_EQ(out, data) << n;
            EXPECT_EQ(decoder.name(), "piece.bin");
            EXPECT_EQ(decoder.mode(), 0640u);
        }
    }
}

TEST(Uu, NoUseAfterFinish) {
    zorvek::UuEncoder encoder("f");
    std::string text;
    encoder.finish(text);
    // The first round tries update(), the second finish(). Even an update() without data has to be
    // refused.
    for (int i = 0; i < 2; ++i) {
        try {
            i == 0 ? encoder.update({}, text) : encoder.finish(text);
            ADD_FAILURE();
        } catch (const zorvek::error &e) {
            EXPECT_EQ(e.code(), errc::bad_state);
        }
    }
    // The refused calls must not have appended anything to the finished text.
    EXPECT_EQ(text, "begin 644 f\n`\nend\n");

    zorvek::UuDecoder decoder;
    Bytes out;
    EXPECT_FALSE(decoder.started());
    // The encoder's empty file serves as input, so the decoder reaches its end without any data
    // line.
    decoder.update(text, out);
    decoder.finish();
    for (int i = 0; i < 2; ++i) {
        try {
            i == 0 ? decoder.update("more", out) : decoder.finish();
            ADD_FAILURE();
        } catch (const zorvek::error &e) {
            EXPECT_EQ(e.code(), errc::bad_state);
        }
    }
}

}  // namespace
