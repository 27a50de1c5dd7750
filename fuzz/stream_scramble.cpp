// SPDX-License-Identifier: MIT
// The incremental Scrambler fed in pieces gives what one call of the C
// function gives for the whole buffer.  The input: a byte for the method,
// two for the piece sizes, a key (length byte and bytes; a NUL ends it, as
// the C functions read it), then the data.  Each piece goes out through
// update() into a vector, through update_into() into an exact-size span
// (in.size() + held(), the documented bound), or in place for the XOR
// kinds, the choice drawn with the piece sizes.  Now and then a copy of
// the scrambler is given one byte too little room: it must refuse, write
// nothing and be ended; so must the finished scrambler.
#include "fuzz.h"
#include "pieces.h"
#include "zorvek32.h"
#include "zorvek32.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const std::uint8_t which = in.byte() % 3;
    zf::Pieces pieces(in);
    const auto key = in.key();
    const std::string text = key.text();
    const std::size_t n = in.left();
    const zorvek::method how = which == 0   ? zorvek::method::xor_key
                               : which == 1 ? zorvek::method::substitute
                                            : zorvek::method::transpose;

    if (text.empty() && how != zorvek::method::transpose) {
        try {
            zorvek::Scrambler refused(how, text);
        } catch (const zorvek::error &e) {
            ZF_CHECK(e.code() == zorvek::errc::invalid_key);
            return 0;
        }
        zf::fail("an empty key was accepted", __FILE__, __LINE__);
    }

    zf::Exact whole(in.rest(), n);
    decltype(&EncryptXORBlock) const c_functions[] = {EncryptXORBlock, EncryptSubstitutionBlock,
                                                      EncryptTranspositionBlock};
    ZF_CHECK(c_functions[which](whole.data(), static_cast<std::int32_t>(n), key.c_str()) == 0);

    zorvek::Scrambler scrambler(how, text);
    zf::Bytes got;
    std::size_t at = 0, probes = 0;  // throws are slow: a few per input
    while (at < n || pieces.pick() % 4 == 0) {  // empty pieces at the end too
        const std::size_t piece = pieces.next(n - at);
        const zf::Exact part(in.rest() + at, piece);
        const std::size_t before = got.size();
        switch (pieces.pick() % 3) {
        case 0:
            scrambler.update({part.data(), piece}, got);
            break;
        case 1: {
            const std::size_t room = piece + scrambler.held();
            zf::Exact out(room);
            const zorvek::Scrambler before_call = scrambler;
            const std::size_t wrote = scrambler.update_into({part.data(), piece}, {out.data(), room});
            ZF_CHECK(wrote <= room);
            got.insert(got.end(), out.data(), out.data() + wrote);
            // One byte less than it wrote is too small.
            if (wrote > 0 && probes < 3 && pieces.pick() % 4 == 0 && ++probes)
                zf::expect_too_small_ends(before_call, wrote, [&](zorvek::Scrambler &s, zf::Exact &r) {
                    s.update_into({part.data(), piece}, {r.data(), r.size});
                });
            break;
        }
        default:
            if (how == zorvek::method::transpose) {
                scrambler.update({part.data(), piece}, got);
            } else {
                zf::Exact inplace(in.rest() + at, piece);
                ZF_CHECK(scrambler.update_into({inplace.data(), piece}, {inplace.data(), piece}) == piece);
                got.insert(got.end(), inplace.data(), inplace.data() + piece);
            }
        }
        // The XOR kinds write every byte at once; transposition holds back
        // at most the bytes of one unfinished block.
        ZF_CHECK(scrambler.held() <= zorvek::Scrambler::max_held);
        if (how != zorvek::method::transpose) ZF_CHECK(got.size() - before == piece);
        ZF_CHECK(got.size() + scrambler.held() == at + piece);
        at += piece;
    }
    if (scrambler.held() > 0 && pieces.pick() % 4 == 0)
        zf::expect_too_small_ends(scrambler, scrambler.held(),
                                  [](zorvek::Scrambler &s, zf::Exact &r) { s.finish_into({r.data(), r.size}); });
    if (pieces.pick() % 2) {
        scrambler.finish(got);
    } else {
        zf::Exact last(scrambler.held());
        const std::size_t wrote = scrambler.finish_into({last.data(), last.size});
        got.insert(got.end(), last.data(), last.data() + wrote);
    }
    ZF_CHECK(whole.equals(got));
    // Finished, it takes nothing more.
    zf::Bytes more;
    try {
        scrambler.update({}, more);
        zf::fail("a finished scrambler went on", __FILE__, __LINE__);
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::bad_state && more.empty());
    }
    return 0;
}
