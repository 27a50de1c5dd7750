// SPDX-License-Identifier: MIT
// The incremental Packer fed in pieces writes exactly what Pack writes for
// the whole data, which unpacks to the data again.  So that short inputs
// reach past the packer's window (64 KiB), the data is grown from the
// input: after two bytes for the piece sizes, each pair (b, r) of the rest
// gives b once when r < 0x80, a run of r - 0x7E bytes b up to 0xEF (2 to
// 113), and above that a run of (r - 0xEF) * 4096 bytes b, so runs and
// literals of every length fall across the window's edges.
#include "fuzz.h"
#include "pieces.h"
#include "zorvek32.h"
#include "zorvek32.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    zf::Pieces pieces(in);
    zf::Bytes grown;
    while (in.left() > 0) {
        const std::uint8_t b = in.byte(), r = in.byte();
        const std::size_t count = r < 0x80 ? 1 : r < 0xF0 ? r - 0x7Eu : (r - 0xEFu) * 4096;
        grown.insert(grown.end(), count, b);
        if (grown.size() > 3 * (1u << 16)) break;  // three windows are plenty
    }
    const std::size_t n = grown.size();
    const zf::Exact whole(grown.data(), n);

    zf::Exact packed(zorvek::pack_bound(n));
    const std::int32_t last =
        Pack(whole.data(), packed.data(), static_cast<std::int32_t>(n), static_cast<std::int32_t>(packed.size));
    // A length of 0 returns 0 and writes nothing.
    const zf::Bytes expected(packed.data(), packed.data() + (n == 0 ? 0 : last + 1));

    zorvek::Packer packer;
    zf::Bytes got;
    std::size_t at = 0, checked = 0;
    while (at < n || pieces.pick() % 4 == 0) {
        const std::size_t piece = pieces.next(n - at);
        const zf::Exact part(whole.data() + at, piece);
        packer.update({part.data(), piece}, got);
        // What is out already is final: a prefix of the one-call stream.
        ZF_CHECK(got.size() <= expected.size() &&
                 std::equal(got.begin() + static_cast<std::ptrdiff_t>(checked), got.end(),
                            expected.begin() + static_cast<std::ptrdiff_t>(checked)));
        checked = got.size();
        at += piece;
    }
    packer.finish(got);
    ZF_CHECK(got == expected);
    ZF_CHECK(whole.equals(zorvek::unpack(got, n)));
    zf::Bytes more;
    try {
        packer.update({}, more);
        zf::fail("a finished packer went on", __FILE__, __LINE__);
    } catch (const zorvek::error &e) {
        ZF_CHECK(e.code() == zorvek::errc::bad_state && more.empty());
    }
    return 0;
}
