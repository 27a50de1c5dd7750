// SPDX-License-Identifier: MIT
// The incremental Encoder fed in pieces gives, group for group, what the C
// function gives for each 3 bytes of the whole input (the last group
// completed with zero bytes).  Two input bytes draw the piece sizes and the
// form of each call: update() into a vector, or update_into() into a span
// of exactly max_output() characters; the last group through finish() or
// finish_into() into exactly 4.  Now and then a copy of the encoder is
// given one character too little room: it must refuse, write nothing and be
// ended; so must the finished encoder.
#include "fuzz.h"
#include "pieces.h"
#include "zorvek32.h"
#include "zorvek32.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    zf::Pieces pieces(in);
    const std::size_t n = in.left();
    const std::uint8_t *text = in.rest();

    zf::Bytes expected;
    for (std::size_t at = 0; at < n; at += 3) {
        std::uint8_t group[3] = {0, 0, 0};
        std::memcpy(group, text + at, std::min<std::size_t>(3, n - at));
        std::uint8_t chars[4];
        ZF_CHECK(Binary3toASCII4(group, chars) == 0);
        expected.insert(expected.end(), chars, chars + 4);
    }
    ZF_CHECK(expected.size() == zorvek::encoded_size(n));

    zorvek::Encoder encoder;
    zf::Bytes got;
    std::size_t at = 0, probes = 0;  // throws are slow: a few per input
    while (at < n || pieces.pick() % 4 == 0) {
        const std::size_t piece = pieces.next(n - at);
        const zf::Exact part(text + at, piece);
        const std::size_t most = encoder.max_output(piece), before = got.size();
        if (pieces.pick() % 2) {
            encoder.update({part.data(), piece}, got);
        } else {
            zf::Exact out(most);
            if (most > 0 && probes < 3 && pieces.pick() % 4 == 0 && ++probes)
                zf::expect_too_small_ends(encoder, most, [&](zorvek::Encoder &e, zf::Exact &r) {
                    e.update_into({part.data(), piece}, {r.data(), r.size});
                });
            const std::size_t wrote = encoder.update_into({part.data(), piece}, {out.data(), most});
            got.insert(got.end(), out.data(), out.data() + wrote);
        }
        // Every whole group goes out at once.
        ZF_CHECK(got.size() - before == most);
        at += piece;
        ZF_CHECK(got.size() == at / 3 * 4);
    }
    if (n % 3 != 0 && pieces.pick() % 4 == 0)
        zf::expect_too_small_ends(encoder, 4, [](zorvek::Encoder &e, zf::Exact &r) { e.finish_into({r.data(), r.size}); });
    if (pieces.pick() % 2) {
        encoder.finish(got);
    } else {
        zf::Exact last(4);
        const std::size_t wrote = encoder.finish_into({last.data(), 4});
        ZF_CHECK(wrote == (n % 3 ? 4u : 0u));
        got.insert(got.end(), last.data(), last.data() + wrote);
    }
    ZF_CHECK(got == expected);
    zf::Bytes more;
    try {
        encoder.update({}, more);
        zf::fail("a finished encoder went on", __FILE__, __LINE__);
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::bad_state && more.empty());
    }
    return 0;
}
