// SPDX-License-Identifier: MIT
// UnPack on raw, hostile streams.  UnPack trusts its caller for the room in
// its target and for a source that holds every chunk it starts, so this
// target first walks the stream the way UnPack does, without writing: it
// stops before the first chunk that the source does not hold in full and
// adds up the unpacked size.  UnPack then runs on exactly that much source
// and target (heap blocks with nothing around them), and must write what the
// reference unpacker writes.  The first input byte shortens packedLength by
// 0 to 3, so chunks that start before packedLength but end after it occur.
// Every form of the unpacker that the processor has runs on the same
// stream, each into a target of its own.
#include "fuzz.h"
#include "support/reference.h"
#include "unpack_forms.h"
#include "zorvek32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const std::size_t shorten = in.byte() % 4;
    const std::size_t n = in.left();
    const std::size_t requested = n > shorten ? n - shorten : 0;
    // Only chunks the source holds in full may be started.
    const zf::Chunks c = zf::walk_chunks(in.rest(), n, requested);
    const std::size_t packed_length = c.cut ? c.end : requested;

    const zf::Exact source(in.rest(), c.end);
    zf::Exact target(c.unpacked);
    ZF_CHECK(UnPack(target.data(), source.data(), static_cast<std::int32_t>(packed_length)) == 0);
    const zf::Bytes want = zt::ref::unpack(source.vector());
    ZF_CHECK(target.equals(want));

    zf::check_unpack_forms(source.data(), packed_length, c.unpacked, want);
    return 0;
}
