// SPDX-License-Identifier: MIT
// Packing in segments on several threads against the single-threaded
// packer: the first input byte picks the thread count (1 to 16) and the
// second the least segment size (1 to 256 bytes), so that short inputs are
// cut in many places, and the third the stretch packed first (0 to 255
// bytes); the packed bytes must be the same, and the output is an exact
// heap block of pack_bound bytes.
#include "core.h"
#include "cxx/pack_threads.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader r(data, size);
    const unsigned threads = 1 + r.byte() % 16;
    const std::size_t min_segment = 1 + std::size_t{r.byte()};
    const std::size_t probe = r.byte();
    const zf::Exact in(r.rest(), r.left());
    zf::Bytes whole(zorvek::core::pack_bound(in.size));
    whole.resize(zorvek::core::pack(in.data(), in.size, whole.data()));
    zf::Exact out(zorvek::core::pack_bound(in.size));
    const std::size_t n = zorvek::detail::pack_segments(in.data(), in.size, out.data(), threads, min_segment, probe);
    ZF_CHECK(n == whole.size());
    ZF_CHECK(n == 0 || std::memcmp(out.data(), whole.data(), n) == 0);
    return 0;
}
