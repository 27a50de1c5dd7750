// SPDX-License-Identifier: MIT
// zorvek pack / unpack: the plain chunk stream, streamed in bounded memory.
//
// A packed file is exactly the chunk stream the library's pack() writes for
// the whole input: no header, no trailer.  unpack reads chunks up to the
// end of its input, and a last chunk cut off before its end is an error
// that names the file and the chunk's offset.
#include "commands.h"
#include "io.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace tool {

using Buffer = std::vector<std::uint8_t>;

namespace {

// Every parse of the data starts a chunk at p where d[p - 1] != d[p] ==
// d[p + 1] (the library's threaded packer cuts its segments there): the
// stream of the bytes before p followed by the stream of those from p on is
// the stream of the whole.
bool is_cut(const std::uint8_t *d, std::size_t p) { return d[p - 1] != d[p] && d[p] == d[p + 1]; }

// The last cut point of d[0 .. n) in [floor, n - 2], or 0 where there is none.
std::size_t last_cut(const std::uint8_t *d, std::size_t n, std::size_t floor) {
    floor = std::max<std::size_t>(floor, 1);
    for (std::size_t p = n >= 2 ? n - 2 : 0; p >= floor; --p)
        if (is_cut(d, p)) return p;
    return 0;
}

}  // namespace

int pack(const Files &files, unsigned threads) {
    Input in(files.input);
    Output out(files.output, in, {.force = files.force});
    Progress progress("zorvek pack", in.size_hint());
    // A block of 1 MiB a thread is read whole, into page-aligned memory
    // (the kernel copies into it fastest), on a thread of its own while the
    // block before is packed up to its last cut point, on the threads,
    // straight into one of two output buffers while the other one is
    // written.  The bytes after the cut go in front of the next block.  The
    // stream is the same for every thread count.  Data with no cut point
    // near the end of a block (no two equal bytes side by side) goes to the
    // library's incremental packer from there on.
    threads = std::max(1u, threads);
    constexpr std::size_t kPage = 4096, kSearch = 64 * 1024;
    const std::size_t block = kBlock * threads;
    // Two blocks, each with room for the bytes kept from the other before it.
    std::unique_ptr<std::uint8_t[]> storage[2];
    std::uint8_t *starts[2];
    for (int k = 0; k < 2; ++k) {
        storage[k].reset(new std::uint8_t[kSearch + block + kPage]);
        const std::size_t skew = reinterpret_cast<std::uintptr_t>(storage[k].get() + kSearch) % kPage;
        starts[k] = storage[k].get() + kSearch + (skew == 0 ? 0 : kPage - skew);
    }
    const std::size_t room = zorvek::pack_bound(kSearch + block);
    const std::unique_ptr<std::uint8_t[]> packed[2] = {std::unique_ptr<std::uint8_t[]>(new std::uint8_t[room]),
                                                       std::unique_ptr<std::uint8_t[]>(new std::uint8_t[room])};
    Buffer buffers[2];
    int current = 0;  // the output buffer free for the next block; the writer may hold the other
    BackgroundWriter writer(out);
    const auto emit = [&](const std::uint8_t *data, std::size_t size) {
        writer.wait();
        writer.start(zorvek::bytes(data, size));
        current ^= 1;
    };
    BackgroundReader reader(in);  // ends before the blocks go
    std::optional<zorvek::Packer> packer;
    int at = 0;            // the block being read or packed
    std::size_t kept = 0;  // bytes in front of it, from the block before
    reader.start(zorvek::mutable_bytes(starts[at], block));
    for (;;) {
        const std::size_t n = reader.wait();
        progress.add(n);
        const bool end = n < block;  // a read stops short only at the end
        if (!end) reader.start(zorvek::mutable_bytes(starts[at ^ 1], block));
        const std::uint8_t *const data = starts[at] - kept;
        const std::size_t length = kept + n;
        if (!packer && !end && last_cut(data, length, length > kSearch ? length - kSearch : 0) == 0)
            packer.emplace(threads);
        std::size_t cut = length;
        if (packer) {
            Buffer &b = buffers[current];
            b.clear();
            packer->update(zorvek::bytes(data, length), b);
            if (end) packer->finish(b);
            emit(b.data(), b.size());
        } else {
            if (!end) cut = last_cut(data, length, length - kSearch);
            // The bytes after the cut go in front of the next block, beside
            // (never into) the part being read.
            std::memcpy(starts[at ^ 1] - (length - cut), data + cut, length - cut);
            if (cut > 0)
                emit(packed[current].get(),
                     zorvek::pack(zorvek::bytes(data, cut), zorvek::mutable_bytes(packed[current].get(), room),
                                  threads));
        }
        kept = length - cut;
        at ^= 1;
        if (end) break;
    }
    writer.wait();
    out.commit();
    return 0;
}

int unpack(const Files &files, std::size_t limit) {
    Input in(files.input);
    Output out(files.output, in, {.force = files.force});
    zorvek::Unpacker unpacker(limit);
    // Bounded memory even for long runs: pieces small enough that their
    // output (at most 64 times their size) stays near the block size.
    transform<Buffer>(
        in, out, "zorvek unpack",
        [&](zorvek::bytes piece, Buffer &plain) { unpacker.update(piece, plain); },
        [&](Buffer &) { unpacker.finish(); }, kBlock / 64);
    return 0;
}

}  // namespace tool
