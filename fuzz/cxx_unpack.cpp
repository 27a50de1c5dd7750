// SPDX-License-Identifier: MIT
// The validating unpacker of the C++ interface on raw, hostile streams: the
// one-call forms and the Unpacker fed in pieces (their sizes drawn from the
// first input byte).  A whole stream must unpack to what the reference
// unpacker gives; a cut-off stream, too small an output and a limit below
// the unpacked size must each throw their own zorvek::error with the offset
// of the chunk concerned, and the one-call forms must write nothing then.
// Any other exception escapes and counts as a fault.
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.hpp"

namespace {

// The start of the first chunk that takes the output past `room` bytes.
std::size_t first_chunk_beyond(const zf::Chunks &c, std::size_t room) {
    std::size_t total = 0;
    for (const zf::Chunk &chunk : c.list) {
        total += chunk.unpacked;
        if (total > room) return chunk.start;
    }
    zf::fail("no chunk goes beyond the room", __FILE__, __LINE__);
}

template <typename F>
void expect_error(zorvek::errc code, std::size_t offset, F &&call) {
    try {
        call();
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == code);
        ZF_CHECK(e.offset() == offset);
        return;
    }
    zf::fail("no error thrown", __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    zf::Choices choose{in.byte()};
    const std::size_t n = in.left();
    const zf::Exact stream(in.rest(), n);
    const zorvek::bytes whole(stream.data(), n);
    const zf::Chunks c = zf::walk_chunks(stream.data(), n, n);
    const zf::Bytes expected = zt::ref::unpack(zf::Bytes(stream.data(), stream.data() + c.end));
    const std::size_t total = expected.size();
    using zorvek::errc;

    // One call, into a span.  A failed call leaves the span as it was.
    zf::Exact out(total);
    std::memset(out.data(), 0xA5, total);
    const auto untouched = [&] {
        for (std::size_t i = 0; i < total; ++i) ZF_CHECK(out.data()[i] == 0xA5);
    };
    if (c.cut) {
        expect_error(errc::truncated_stream, c.end, [&] { (void)zorvek::unpacked_size(whole); });
        expect_error(errc::truncated_stream, c.end, [&] { zorvek::unpack(whole, {out.data(), total}); });
        untouched();
        expect_error(errc::truncated_stream, c.end, [&] { (void)zorvek::unpack(whole); });
    } else {
        ZF_CHECK(zorvek::unpacked_size(whole) == total);
        if (total > 0) {
            expect_error(errc::output_too_small, first_chunk_beyond(c, total - 1),
                         [&] { zorvek::unpack(whole, {out.data(), total - 1}); });
            untouched();
            expect_error(errc::limit_exceeded, first_chunk_beyond(c, total - 1),
                         [&] { (void)zorvek::unpack(whole, total - 1); });
        }
        ZF_CHECK(zorvek::unpack(whole, {out.data(), total}) == total);
        ZF_CHECK(out.equals(expected));
        ZF_CHECK(zorvek::unpack(whole, total) == expected);
    }

    // In pieces, with and without a limit: the chunks before the fault come
    // out, then the same error.
    const std::size_t limit = total > 0 && choose.next() % 2 ? choose.next() % total : zorvek::no_limit;
    zorvek::Unpacker unpacker(limit);
    zf::Bytes got;
    std::size_t at = 0;
    try {
        while (at < n) {
            const std::size_t piece = std::min<std::size_t>(n - at, choose.next() % 300);
            unpacker.update(whole.subspan(at, piece), got);
            at += piece;
        }
        unpacker.finish();
        ZF_CHECK(!c.cut && limit >= total);
        ZF_CHECK(got == expected);
        ZF_CHECK(unpacker.consumed() == n && unpacker.produced() == total);
    } catch (const zorvek::error &e) {
        ZF_CHECK(got.size() <= total && std::equal(got.begin(), got.end(), expected.begin()));
        if (limit < total && e.code() == errc::limit_exceeded) {
            ZF_CHECK(e.offset() == first_chunk_beyond(c, limit));
            ZF_CHECK(got.size() <= limit);
        } else {
            ZF_CHECK(c.cut && e.code() == errc::truncated_stream && e.offset() == c.end);
            ZF_CHECK(got == expected);
        }
    }
    return 0;
}
