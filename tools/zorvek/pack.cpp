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

namespace tool {

using Buffer = std::vector<std::uint8_t>;

int pack(const Files &files, unsigned threads) {
    Input in(files.input);
    Output out(files.output, in, {.force = files.force});
    // Several threads pack segments that start where every parse starts a
    // chunk, so the stream is the same for every count.  They get a block
    // of 1 MiB each at a time, read whole: the packer then packs it where
    // it lies instead of gathering it in its window first.
    zorvek::Packer packer(threads);
    const std::size_t block = kBlock * std::max(1u, threads);
    transform<Buffer>(
        in, out, "zorvek pack", [&](zorvek::bytes piece, Buffer &packed) { packer.update(piece, packed); },
        [&](Buffer &packed) { packer.finish(packed); }, block, block);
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
