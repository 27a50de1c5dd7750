// UnPack on raw, hostile streams.  UnPack trusts its caller for the room in
// its target and for a source that holds every chunk it starts, so this
// target first walks the stream the way UnPack does, without writing: it
// stops before the first chunk that the source does not hold in full and
// adds up the unpacked size.  UnPack then runs on exactly that much source
// and target (heap blocks with nothing around them), and must write what the
// reference unpacker writes.  The first input byte shortens packedLength by
// 0 to 3, so chunks that start before packedLength but end after it occur.
#include "fuzz.h"
#include "support/reference.h"
#include "zorvek32.h"

namespace {

struct Walk {
    std::size_t packed_length;  // a packedLength whose every started chunk is complete
    std::size_t source_end;     // one past the last byte of the last chunk started
    std::size_t unpacked;       // bytes UnPack writes
};

Walk walk(const std::uint8_t *stream, std::size_t size, std::size_t packed_length) {
    Walk w{0, 0, 0};
    std::size_t s = 0;
    while (s < packed_length) {
        const std::uint8_t c = stream[s];
        const std::size_t chunk = c & 0x80 ? 2 : 1 + std::size_t{c};
        if (s + chunk > size) break;  // the source ends inside this chunk
        w.unpacked += c & 0x7F;
        s += chunk;
        w.source_end = s;
    }
    w.packed_length = std::min(s, packed_length);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    zf::Reader in(data, size);
    const std::size_t shorten = in.byte() % 4;
    const std::size_t n = in.left();
    const std::size_t requested = n > shorten ? n - shorten : 0;
    const Walk w = walk(in.rest(), n, requested);

    const zf::Exact source(in.rest(), w.source_end);
    zf::Exact target(w.unpacked);
    ZF_CHECK(UnPack(target.data(), source.data(), static_cast<std::int32_t>(w.packed_length)) == 0);
    ZF_CHECK(target.equals(zt::ref::unpack(source.vector())));
    return 0;
}
