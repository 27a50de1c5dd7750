// SPDX-License-Identifier: MIT
// The C++ interface: the same results as the C functions, its bounds and
// errors, and the incremental forms fed in random pieces.
#include "support/guarded.h"
#include "support/hex.h"
#include "support/module.h"
#include "support/random.h"
#include "zorvek32.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace op = zt::op;
using zt::call;

using Bytes = std::vector<std::uint8_t>;
using zorvek::errc;

// Runs f and returns the code of the zorvek::error it throws.
template <typename F>
errc code_of(F &&f) {
    // Only zorvek::error is caught. Any other exception leaves this function and fails the calling
    // test.
    try {
        f();
    } catch (const zorvek::error &e) {
        return e.code();
    }
    // Reached only when f returned normally. The failure is already recorded, so the value
    // returned next is just a filler.
    ADD_FAILURE() << "no zorvek::error thrown";
    return errc{};
}

// Cuts [0, n) into random pieces, empty ones included.
std::vector<std::size_t> random_cuts(std::mt19937 &rng, std::size_t n) {
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    while (at < n) {
        // One piece in four is empty. The others are at most 9 or at most 70000 bytes, so both
        // tiny and large updates occur, and the min keeps the last one inside n. For n = 0 the
        // loop never runs and no piece is made.
        const std::size_t piece = rng() % 4 == 0 ? 0 : std::min<std::size_t>(n - at, 1 + rng() % (rng() % 2 ? 9 : 70000));
        sizes.push_back(piece);
        at += piece;
    }
    return sizes;
}

// Feeds `data` in random pieces through `feed`, which appends to `out`.
Bytes in_pieces(std::mt19937 &rng, const Bytes &data,
                const std::function<void(zorvek::bytes, Bytes &)> &feed) {
    Bytes out;
    std::size_t at = 0;
    for (std::size_t piece : random_cuts(rng, data.size())) {
        // With empty data, feed is never called, so the callers' finish then acts on an object
        // that was given nothing.
        feed(zorvek::bytes(data).subspan(at, piece), out);
        at += piece;
    }
    return out;
}

Bytes sample(std::mt19937 &rng, std::size_t n) {
    return rng() % 2 ? zt::random_bytes(rng, n) : zt::runs(rng, n, 300, 3);
}

// The third key ends in bytes above 0x7F, which are negative where char is signed; both interfaces
// must read them alike.
const char *const kKeys[] = {"k", "demo key", "a much longer key of many bytes \xff\x80", "Zq"};

TEST(CppScramblers, MatchTheCFunctionsAndUndoThemselves) {
    std::mt19937 rng(11);
    for (std::size_t n : {0u, 1u, 2u, 16u, 17u, 18u, 5000u}) {
        for (const char *key : kKeys) {
            const Bytes data = zt::random_bytes(rng, n);
            const auto i32 = static_cast<int32_t>(n);
            // Both copies go through the same three steps, so each later step is compared on
            // already scrambled bytes, not on the original data.
            Bytes c = data, cpp = data;
            call<op::EncryptXORBlock>(c.data(), i32, key);
            zorvek::xor_key(cpp, key);
            EXPECT_EQ(cpp, c) << key;
            call<op::EncryptSubstitutionBlock>(c.data(), i32, key);
            zorvek::substitute(cpp, key);
            EXPECT_EQ(cpp, c) << key;
            call<op::EncryptTranspositionBlock>(c.data(), i32, key);
            zorvek::transpose(cpp, key);
            EXPECT_EQ(cpp, c) << key;
            // Each scrambler is its own inverse, so applying them again in reverse order peels off
            // the last step first and restores data.
            zorvek::transpose(cpp, key);
            zorvek::substitute(cpp, key);
            zorvek::xor_key(cpp, key);
            EXPECT_EQ(cpp, data);
        }
    }
}

TEST(CppScramblers, KeysWithNulOrEmptyWhereMeaningless) {
    Bytes buf(10, 7);
    // The explicit length 5 keeps the NUL and the two characters after it; built from the bare
    // literal, the string would be just "ab".
    const std::string nul("ab\0cd", 5);
    EXPECT_EQ(code_of([&] { zorvek::xor_key(buf, nul); }), errc::invalid_key);
    EXPECT_EQ(code_of([&] { zorvek::substitute(buf, nul); }), errc::invalid_key);
    EXPECT_EQ(code_of([&] { zorvek::transpose(buf, nul); }), errc::invalid_key);
    EXPECT_EQ(code_of([&] { zorvek::Scrambler(zorvek::method::transpose, nul); }), errc::invalid_key);
    EXPECT_EQ(code_of([&] { zorvek::xor_key(buf, ""); }), errc::invalid_key);
    EXPECT_EQ(code_of([&] { zorvek::substitute(buf, ""); }), errc::invalid_key);
    // The five refused calls on buf must throw before they change a byte of it.
    EXPECT_EQ(buf, Bytes(10, 7));
    // Transposition with an empty key swaps neighbours, as the C function does.
    Bytes t = {1, 2, 3, 4, 5};
    zorvek::transpose(t, "");
    // The pairs (1,2) and (3,4) are swapped, and 5 has no partner, so it stays in place.
    EXPECT_EQ(t, (Bytes{2, 1, 4, 3, 5}));
}

TEST(CppScramblers, InPiecesGiveWhatOneCallGives) {
    std::mt19937 rng(12);
    for (int round = 0; round < 40; ++round) {
        const Bytes data = zt::random_bytes(rng, rng() % 20000);
        // The 4 is the number of entries in kKeys and must follow it, or a key is left out or read
        // past the end.
        const char *key = kKeys[rng() % 4];
        for (auto how : {zorvek::method::xor_key, zorvek::method::substitute,
                         zorvek::method::transpose}) {
            Bytes whole = data;
            if (how == zorvek::method::xor_key) zorvek::xor_key(whole, key);
            if (how == zorvek::method::substitute) zorvek::substitute(whole, key);
            if (how == zorvek::method::transpose) zorvek::transpose(whole, key);
            zorvek::Scrambler s(how, key);
            Bytes got = in_pieces(rng, data, [&](zorvek::bytes in, Bytes &out) { s.update(in, out); });
            // Transposition can hold back the bytes of an unfinished block, so the output is
            // complete only after finish.
            s.finish(got);
            EXPECT_EQ(got, whole) << static_cast<int>(how) << " " << key;
        }
    }
}

TEST(CppScramblers, InPlaceAndOutputTooSmall) {
    Bytes data = {1, 2, 3, 4, 5, 6, 7}, copy = data;
    zorvek::Scrambler x(zorvek::method::xor_key, "ab");
    // Input and output are the same memory here. The second call starts at byte 3 of the message,
    // so the object has to carry its place in the key from one call to the next to match the
    // single call below.
    EXPECT_EQ(x.update_into(zorvek::bytes(data).first(3), zorvek::mutable_bytes(data).first(3)), 3u);
    EXPECT_EQ(x.update_into(zorvek::bytes(data).subspan(3), zorvek::mutable_bytes(data).subspan(3)), 4u);
    zorvek::xor_key(copy, "ab");
    EXPECT_EQ(data, copy);

    // Transposition with blocks of 2 ("" gives b = 2), held bytes included.
    zorvek::Scrambler t(zorvek::method::transpose, "");
    Bytes in = {1, 2, 3}, out(1);
    // Three bytes contain one whole block of 2, so two bytes are due and out has room for one.
    EXPECT_EQ(code_of([&] { t.update_into(in, out); }), errc::output_too_small);
    t = zorvek::Scrambler(zorvek::method::transpose, "");  // the throw ended the first
    Bytes two(2);
    // One byte is only half a block: nothing is written, and the byte waits inside the object.
    EXPECT_EQ(t.update_into(zorvek::bytes(in).first(1), two), 0u);
    EXPECT_EQ(t.held(), 1u);
    zt::Guarded exact(2);
    // The new byte 2 completes the block begun by the held 1. One byte goes in and two come out,
    // swapped, into an output of exactly that size.
    EXPECT_EQ(t.update_into(zorvek::bytes(in).subspan(1, 1), exact.span()), 2u);
    EXPECT_EQ(exact.data()[0], 2);
    EXPECT_EQ(exact.data()[1], 1);
    // Nothing is held any more, so finish writes nothing, but it still ends the object, and the
    // update after it must throw.
    EXPECT_EQ(t.finish_into(two), 0u);
    EXPECT_EQ(code_of([&] { t.update_into(in, two); }), errc::bad_state);
}

TEST(CppChecksum, ValuesAndContinuedInPieces) {
    EXPECT_EQ(zorvek::crc16(zorvek::as_bytes("123456789")), 0xBB3D);
    EXPECT_EQ(zorvek::crc16(zorvek::as_bytes("abc")), 0x9738);
    EXPECT_EQ(zorvek::crc16({}), 0);
    std::mt19937 rng(13);
    for (int round = 0; round < 20; ++round) {
        const Bytes data = zt::random_bytes(rng, rng() % 100000);
        zorvek::Crc16 crc;
        // The checksum produces no output bytes, so the second parameter goes unused.
        in_pieces(rng, data, [&](zorvek::bytes in, Bytes &) { crc.update(in); });
        EXPECT_EQ(crc.value(), call<op::CRCBlock>(data.data(), static_cast<int32_t>(data.size())));
        // Continued from an earlier value: the checksum of the whole.
        const std::size_t cut = data.size() / 3;
        const zorvek::bytes whole(data);
        // CRC-16/ARC applies no final XOR, so a finished value is also the register state and can
        // seed the next part. Data shorter than three bytes gives cut = 0, which starts from the
        // checksum of nothing.
        zorvek::Crc16 rest(zorvek::crc16(whole.first(cut)));
        EXPECT_EQ(rest.update(whole.subspan(cut)).value(), crc.value());
    }
}

TEST(CppEncoding, GroupsBuffersAndPieces) {
    const std::uint8_t cat[3] = {'C', 'a', 't'};
    const auto chars = zorvek::encode_group(cat);
    // The bytes 43 61 74 split into the 6-bit values 16, 54, 5 and 52. Adding 0x20 to each gives
    // '0', 'V', '%' and 'T'.
    EXPECT_EQ(std::string(chars.begin(), chars.end()), "0V%T");
    const auto back = zorvek::decode_group(chars);
    EXPECT_EQ(std::memcmp(back.data(), cat, 3), 0);

    // A short last group is completed with zeros; decoding gives them back.
    EXPECT_EQ(zorvek::encode(zorvek::as_bytes("Cat!")), zt::bytes_of("0V%T(0``"));
    // In the second group '(' is 8 and '0' is 16, which join to 0x21, the '!'. The result is 6
    // bytes for 4 encoded ones, because the text does not record the original length.
    EXPECT_EQ(zorvek::decode(zorvek::as_bytes("0V%T(0``")), zt::bytes_of(std::string("Cat!\0\0", 6)));
    EXPECT_EQ(code_of([] { zorvek::decode(zorvek::as_bytes("0V%")); }), errc::invalid_length);
    // Four bytes take two groups, which is 8 characters, so 7 is one short. Likewise 8 characters
    // decode to 6 bytes, so the 5 below is one short.
    Bytes out(7);
    EXPECT_EQ(code_of([&] { zorvek::encode(zorvek::as_bytes("Cat!"), out); }), errc::output_too_small);
    Bytes small(5);
    EXPECT_EQ(code_of([&] { zorvek::decode(zorvek::as_bytes("0V%T(0``"), small); }), errc::output_too_small);

    std::mt19937 rng(14);
    for (int round = 0; round < 30; ++round) {
        const Bytes data = zt::random_bytes(rng, rng() % 5000);
        const Bytes whole = zorvek::encode(data);
        ASSERT_EQ(whole.size(), zorvek::encoded_size(data.size()));
        // Only whole groups are compared, as the C function reads three bytes each time. Byte
        // offset g maps to character offset g / 3 * 4, so 6 maps to 8.
        for (std::size_t g = 0; g + 3 <= data.size(); g += 3) {
            std::uint8_t c[4];
            call<op::Binary3toASCII4>(data.data() + g, c);
            ASSERT_EQ(std::memcmp(c, whole.data() + g / 3 * 4, 4), 0);
        }
        // Pieces rarely end on a group boundary, so the encoder must keep one or two bytes for the
        // next update, and finish pads what is left.
        zorvek::Encoder enc;
        Bytes got = in_pieces(rng, data, [&](zorvek::bytes in, Bytes &o) { enc.update(in, o); });
        enc.finish(got);
        EXPECT_EQ(got, whole);
        Bytes decoded = zorvek::decode(whole);
        // Decoding yields up to two padding zeros beyond the data, and the resize cuts them off.
        decoded.resize(data.size());
        EXPECT_EQ(decoded, data);
    }
}

// The strict decoder on hostile input: what a uudecode line reader meets.
TEST(CppEncoding, StrictDecoderRefusesCharactersOutsideTheUuencodeRange) {
    struct Case {
        const char *what;
        std::string in;
        std::size_t out_size;
        errc code;           // errc{} for none
        std::size_t offset;  // of the error
    };
    // The sentence is exactly 45 bytes long, so it encodes to 15 groups, or 60 characters, without
    // padding.
    const Bytes encoded = zorvek::encode(zorvek::as_bytes("Forty-five bytes, as uuencode puts on a line."));
    const std::string line(encoded.begin(), encoded.end());
    // The last two rows fix the order of the checks: a wrong length or a short output is reported
    // before a bad character, and without an offset. Strings with a NUL inside need an explicit
    // size. The literals split after a hex escape keep the next character from being read as
    // another hex digit.
    const Case cases[] = {
        {"empty", "", 0, errc{}, 0},
        {"a uuencoded line's characters", line, 45, errc{}, 0},
        {"space and backquote both read as 0", "  ``", 3, errc{}, 0},
        {"the range's edges", std::string("\x20\x60\x60\x20", 4), 3, errc{}, 0},
        {"a NUL", std::string("0V%T\0V%T", 8), 6, errc::invalid_character, 4},
        {"a tab", "0V%T\tV%T", 6, errc::invalid_character, 4},
        {"a line end left in", "0V%T0V%\n", 6, errc::invalid_character, 7},
        {"a carriage return", "\r0V%", 3, errc::invalid_character, 0},
        {"lower case (base64, not uuencode)", "Y2Fj", 3, errc::invalid_character, 3},
        {"0x61, one past the range", "0V%a", 3, errc::invalid_character, 3},
        {"0x1F, one before it", "\x1f""0V%", 3, errc::invalid_character, 0},
        {"a high byte", "0V%\xff", 3, errc::invalid_character, 3},
        {"the first of two bad characters", "0~%\xff", 3, errc::invalid_character, 1},
        {"length before characters", "0V%\xff" "0", 6, errc::invalid_length, zorvek::error::no_offset},
        {"output size before characters", "\xff""V%T", 2, errc::output_too_small, zorvek::error::no_offset},
    };
    for (const Case &c : cases) {
        Bytes out(c.out_size);
        try {
            EXPECT_EQ(zorvek::decode_strict(zorvek::as_bytes(c.in), out), zorvek::decoded_size(c.in.size())) << c.what;
            // A row that expects an error but returns normally fails here, since its code is not
            // errc{}.
            EXPECT_EQ(c.code, errc{}) << c.what << ": no error";
            EXPECT_EQ(out, zorvek::decode(zorvek::as_bytes(c.in))) << c.what;
        } catch (const zorvek::error &e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
            EXPECT_EQ(e.offset(), c.offset) << c.what;
        }
    }
    // Long buffers, every form's wide loop included: the offset is exact.
    std::mt19937 rng(16);
    const Bytes plain = zt::random_bytes(rng, 30000);
    Bytes text = zorvek::encode(plain);
    EXPECT_EQ(zorvek::decode_strict(text), zorvek::decode(text));
    // 31 and 32 lie on either side of a 32-byte boundary, and the last position is the final
    // character of the final group. 30000 bytes give 40000 characters, so 4097 is well inside.
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{4097}, text.size() - 1}) {
        Bytes bad = text;
        bad[at] = 'a';
        EXPECT_EQ(code_of([&] { zorvek::decode_strict(bad); }), errc::invalid_character);
        // code_of drops the offset, so the call is made again to read it. Should nothing be thrown
        // here, the check above has already failed.
        try {
            zorvek::decode_strict(bad);
        } catch (const zorvek::error &e) {
            EXPECT_EQ(e.offset(), at);
        }
    }
}

TEST(CppPack, MatchesTheCFunctionAndStaysInItsOutput) {
    std::mt19937 rng(15);
    // 127 is the longest chunk that the low seven bits of a header can express, and 128 is the
    // first length that needs more than one.
    for (std::size_t n : {0u, 1u, 2u, 3u, 127u, 128u, 1000u, 70000u}) {
        const Bytes data = sample(rng, n);
        Bytes c(zorvek::pack_bound(n) + 1);
        // Pack returns the index of the last byte it wrote, not a count, hence the + 1 below.
        // Empty input is handled apart, because it has no last byte.
        const int32_t last = call<op::Pack>(data.data(), c.data(), static_cast<int32_t>(n), 0);
        c.resize(n == 0 ? 0 : static_cast<std::size_t>(last) + 1);
        // The output span is exactly pack_bound bytes, followed by a guard page.
        zt::Guarded src(n), dst(zorvek::pack_bound(n));
        // An empty vector may have a null data(), which must not be passed to memcpy even for 0
        // bytes.
        if (n > 0) std::memcpy(src.data(), data.data(), n);
        src.protect_read_only();
        const std::size_t size = zorvek::pack(zorvek::bytes(src.span()), dst.span());
        EXPECT_EQ(Bytes(dst.data(), dst.data() + size), c) << n;
        EXPECT_EQ(zorvek::unpack(c), data);
        EXPECT_EQ(zorvek::unpacked_size(c), n);
        if (n > 0) {
            // The space is checked against the worst case, not against the actual result: one byte
            // below pack_bound is refused even if the packed data would have fitted.
            Bytes short_out(zorvek::pack_bound(n) - 1);
            EXPECT_EQ(code_of([&] { zorvek::pack(data, short_out); }), errc::output_too_small);
        }
    }
}

TEST(CppUnpack, RejectsCutOffStreamsAndOversizedOutput) {
    // 02 41 42 | 83 43 | 05 ... : the last literal needs 6 bytes, 3 are there.
    const Bytes cut = {0x02, 0x41, 0x42, 0x83, 0x43, 0x05, 1, 2};
    // The offset names the header of the incomplete chunk, not the place where the bytes run out.
    // The literal at 0 takes 3 bytes and the run at 3 takes 2, so that header is at 5.
    try {
        zorvek::unpack(cut);
        ADD_FAILURE();
    } catch (const zorvek::error &e) {
        EXPECT_EQ(e.code(), errc::truncated_stream);
        EXPECT_EQ(e.offset(), 5u);
        EXPECT_NE(std::string(e.what()).find("offset 5"), std::string::npos) << e.what();
    }
    EXPECT_EQ(code_of([&] { zorvek::unpacked_size(cut); }), errc::truncated_stream);
    // The run at 0 is whole, but the header 0x85 at 2 has no value byte after it.
    const Bytes run_cut = {0x82, 0x41, 0x85};
    EXPECT_EQ(code_of([&] { zorvek::unpacked_size(run_cut); }), errc::truncated_stream);

    // A header's top bit marks a run and its low seven bits give the length. So 00 is an empty
    // literal, 80 55 an empty run, 02 41 42 gives "AB" and 83 43 gives "CCC". Empty chunks are
    // valid and add no output.
    const Bytes ok = {0x00, 0x80, 0x55, 0x02, 0x41, 0x42, 0x83, 0x43};  // "ABCCC"
    EXPECT_EQ(zorvek::unpacked_size(ok), 5u);
    zt::Guarded exact(5);
    EXPECT_EQ(zorvek::unpack(ok, exact.span()), 5u);
    EXPECT_EQ(std::memcmp(exact.data(), "ABCCC", 5), 0);
    // The run at offset 6 would take the output from 2 bytes to 5, so that is the chunk the error
    // names.
    Bytes four(4, 9);
    try {
        zorvek::unpack(ok, four);
        ADD_FAILURE();
    } catch (const zorvek::error &e) {
        EXPECT_EQ(e.code(), errc::output_too_small);
        EXPECT_EQ(e.offset(), 6u);
    }
    EXPECT_EQ(four, Bytes(4, 9));  // nothing written
    // A number in place of a span is a limit on the returned vector. Going beyond it has its own
    // error code, and reaching it exactly is allowed.
    EXPECT_EQ(code_of([&] { zorvek::unpack(ok, 4); }), errc::limit_exceeded);
    EXPECT_EQ(zorvek::unpack(ok, 5).size(), 5u);
}

TEST(CppStreams, PackerAndUnpackerInPiecesGiveTheOneCallResults) {
    std::mt19937 rng(16);
    // About a third of the rounds take a size from 65386 to 65685, and the rest any size below
    // 300000.
    for (int round = 0; round < 25; ++round) {
        // Sizes around the packer's 64 KiB window, runs across its edges.
        const std::size_t n = rng() % 3 == 0 ? 65536 + rng() % 300 - 150 : rng() % 300000;
        const Bytes data = sample(rng, n);
        const Bytes packed = zorvek::pack(data);
        zorvek::Packer packer;
        Bytes got = in_pieces(rng, data, [&](zorvek::bytes in, Bytes &out) { packer.update(in, out); });
        packer.finish(got);
        // The packed bytes themselves must be equal, not just unpack alike, so the packer may not
        // let the piece boundaries influence how it divides the data into chunks.
        ASSERT_EQ(got, packed) << n;

        zorvek::Unpacker unpacker;
        Bytes back = in_pieces(rng, packed, [&](zorvek::bytes in, Bytes &out) { unpacker.update(in, out); });
        // The unpacker's finish takes no output: it only checks that the stream did not stop
        // inside a chunk. Both counters can still be read afterwards.
        unpacker.finish();
        EXPECT_EQ(back, data);
        EXPECT_EQ(unpacker.consumed(), packed.size());
        EXPECT_EQ(unpacker.produced(), n);
    }
}

TEST(CppStreams, UnpackerErrorsNameTheStreamOffset) {
    const Bytes stream = {0x83, 0x41, 0x03, 0x61, 0x62};  // "AAA" then a cut-off "abc"
    zorvek::Unpacker u;
    Bytes out;
    // The first piece ends right after the literal's header, so the length 3 has to be remembered
    // until the second piece brings its bytes.
    u.update(zorvek::bytes(stream).first(3), out);
    u.update(zorvek::bytes(stream).subspan(3), out);
    // The 'a' and 'b' of the unfinished literal are not delivered.
    EXPECT_EQ(out, zt::bytes_of("AAA"));
    try {
        u.finish();
        ADD_FAILURE();
    } catch (const zorvek::error &e) {
        EXPECT_EQ(e.code(), errc::truncated_stream);
        // The offset counts from the start of the whole stream. The second update began at 3, yet
        // the header of the broken chunk is at 2.
        EXPECT_EQ(e.offset(), 2u);
    }
    zorvek::Unpacker limited(4);
    const Bytes two_runs = {0x83, 0x41, 0x83, 0x42};
    out.clear();
    try {
        // The first run's 3 bytes fit the limit of 4, and the second run would make 6. Its header
        // arrives in the first call and its value in the second; a throw from either call passes.
        limited.update(zorvek::bytes(two_runs).first(3), out);
        limited.update(zorvek::bytes(two_runs).subspan(3), out);
        ADD_FAILURE();
    } catch (const zorvek::error &e) {
        EXPECT_EQ(e.code(), errc::limit_exceeded);
        EXPECT_EQ(e.offset(), 2u);
        EXPECT_NE(std::string(e.what()).find("limit of 4 bytes"), std::string::npos) << e.what();
    }
    EXPECT_EQ(code_of([&] { limited.update(two_runs, out); }), errc::bad_state);
}

// The unpacker writes as it checks, in steps of its own: a chunk cut at
// every place between two updates, and every limit, each against the
// one-call result; and long runs, whose output outgrows many steps in one
// update.
TEST(CppStreams, UnpackerCutAnywhereAndLimitedAnywhere) {
    std::mt19937 rng(21);
    Bytes data = zt::random_bytes(rng, 40);  // literals: short, 32 bytes, longer
    data.insert(data.end(), 127, 'r');     // a fill of 127
    data.insert(data.end(), 33, 's');
    const Bytes tail = zt::random_bytes(rng, 200);
    data.insert(data.end(), tail.begin(), tail.end());
    const Bytes packed = zorvek::pack(data);
    // Offsets of the chunks and what is unpacked before each.
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    // This walks the headers independently of the unpacker. A run takes 2 bytes and a literal 1
    // plus its length, so 0x83 moves at by 2 and done by 3.
    for (std::size_t at = 0, done = 0; at < packed.size();) {
        chunks.emplace_back(at, done);
        done += packed[at] & 0x7Fu;
        at += packed[at] & 0x80u ? 2 : 1 + (packed[at] & 0x7Fu);
    }
    // The cuts at 0 and at packed.size() make one of the two updates empty.
    for (std::size_t cut = 0; cut <= packed.size(); ++cut) {
        zorvek::Unpacker u;
        Bytes out;
        u.update(zorvek::bytes(packed).first(cut), out);
        u.update(zorvek::bytes(packed).subspan(cut), out);
        u.finish();
        ASSERT_EQ(out, data) << cut;
    }
    // The limit stays below data.size(), so every round must end in an error.
    for (std::size_t limit = 0; limit < data.size(); ++limit) {
        SCOPED_TRACE(limit);
        // The first chunk that takes the output past the limit.
        std::size_t beyond = 0;
        // A chunk ends in the output where the next one begins, or at data.size() for the last.
        // The first end above the limit belongs to the chunk whose header offset the error must
        // report.
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const std::size_t end = i + 1 < chunks.size() ? chunks[i + 1].second : data.size();
            if (end > limit) {
                beyond = chunks[i].first;
                break;
            }
        }
        zorvek::Unpacker u(limit);
        Bytes out;
        try {
            u.update(zorvek::bytes(packed).first(packed.size() / 2), out);
            u.update(zorvek::bytes(packed).subspan(packed.size() / 2), out);
            ADD_FAILURE();
        } catch (const zorvek::error &e) {
            EXPECT_EQ(e.code(), errc::limit_exceeded);
            EXPECT_EQ(e.offset(), beyond);
        }
        // Output written before the error stays with the caller. It must be a correct beginning of
        // the data and must not exceed the limit.
        EXPECT_LE(out.size(), limit);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
        EXPECT_EQ(code_of([&] { u.finish(); }), errc::bad_state);
    }
    // Chunks of no bytes fit a limit of 0, with no room to write into.
    zorvek::Unpacker none(0);
    Bytes empty;
    // These are an empty run, an empty literal and the header of another empty run, whose value
    // byte 0x42 comes with the next update. Even a run of length 0 is incomplete without its value
    // byte.
    none.update(Bytes{0x80, 0x41, 0x00, 0x80}, empty);
    none.update(Bytes{0x42}, empty);
    none.finish();
    EXPECT_TRUE(empty.empty());
    Bytes runs;
    for (int i = 0; i < 3000; ++i) {
        // Each round adds 127 to 1016 equal bytes and then one random byte, which makes long
        // series of full-length run chunks.
        runs.insert(runs.end(), 127 * (1 + rng() % 8), static_cast<std::uint8_t>(rng()));
        runs.push_back(static_cast<std::uint8_t>(rng()));
    }
    zorvek::Unpacker u;
    // The byte already in out shows that update appends: it must survive in front of the unpacked
    // data, hence the + 1 in the checks below.
    Bytes out{7};
    u.update(zorvek::pack(runs), out);
    u.finish();
    EXPECT_EQ(out.size(), runs.size() + 1);
    EXPECT_TRUE(std::equal(runs.begin(), runs.end(), out.begin() + 1));
}

TEST(CppLarge, LengthsAbove32BitsAreNotTruncated) {
    // Run chunks of 127 bytes that unpack to more than 4 GiB.
    const std::size_t chunks = (std::size_t{1} << 32) / 127 + 2;
    // The total is 33818642 * 127, which is 238 more than 2^32, so a 32-bit count would come out
    // as 238. The stream itself takes only about 68 MB.
    Bytes stream(2 * chunks);
    // Even positions hold the headers, each a run of 127; the value bytes at odd positions stay 0.
    for (std::size_t i = 0; i < stream.size(); i += 2) stream[i] = 0xFF;
    EXPECT_EQ(zorvek::unpacked_size(stream), chunks * 127);
    // The very first run of 127 exceeds the limit of 100, so the update has to stop there and
    // never builds the 4 GiB of output.
    zorvek::Unpacker u(100);
    Bytes out;
    EXPECT_EQ(code_of([&] { u.update(stream, out); }), errc::limit_exceeded);
}

#if !defined(ZORVEK_SANITIZED)
TEST(CppLarge, ChecksumOfABufferAbove4GiB) {
    // A private anonymous mapping reads as zeros without using memory; zeros
    // in front do not change a CRC-16/ARC, so only a length kept whole
    // reaches the check string at the end.
    const std::size_t n = (std::size_t{1} << 32) + 4096 + 9;
    // MAP_NORESERVE asks for no swap to back the range, and if the address space cannot be had the
    // test is skipped, not failed.
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) GTEST_SKIP() << "no address space for 4 GiB";
    auto *bytes = static_cast<std::uint8_t *>(p);
    // Only the end of the mapping is written, so nearly all of its pages stay untouched.
    std::memcpy(bytes + n - 9, "123456789", 9);
    // Cut to 32 bits, the length would be 4105, which covers nothing but zeros and gives 0.
    EXPECT_EQ(zorvek::crc16({bytes, n}), 0xBB3D);
    munmap(p, n);
}
#endif

TEST(CppModule, Version) { EXPECT_EQ(zorvek::version(), 321); }

}  // namespace
