// SPDX-License-Identifier: MIT
// Packing in segments on several threads against the single-threaded
// packer: the first input byte picks the thread count (1 to 16) and the
// second the least segment size (1 to 128 bytes) and whether the output
// has room to spare (high bit), so that short inputs are cut in many
// places; the packed bytes must be the same, and the output is an exact
// heap block.
#include "core.h"
#include "cxx/pack_threads.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader r(data, size);
    const unsigned threads = 1 + r.byte() % 16;
    const std::uint8_t shape = r.byte();
    const std::size_t min_segment = 1 + (shape & 0x7Fu), slack = shape & 0x80u ? 64 : 0;
    const zf::Exact in(r.rest(), r.left());
    zf::Bytes whole(zorvek::core::pack_bound(in.size));
    whole.resize(zorvek::core::pack(in.data(), in.size, whole.data()));
    zf::Exact out(zorvek::core::pack_bound(in.size) + slack);
    const std::size_t n =
        zorvek::detail::pack_segments(in.data(), in.size, out.data(), out.size, threads, min_segment);
    ZF_CHECK(n == whole.size());
    ZF_CHECK(n == 0 || std::memcmp(out.data(), whole.data(), n) == 0);
    return 0;
}
