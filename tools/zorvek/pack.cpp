// SPDX-License-Identifier: MIT
// zorvek pack / unpack: the plain chunk stream, streamed in bounded memory.
//
// A packed file is exactly the chunk stream the library's pack() writes for
// the whole input: no header, no trailer.  unpack reads chunks up to the
// end of its input, and a last chunk cut off before its end is an error
// that names the file and the chunk's offset.
#include "commands.h"
#include "io.h"

#include <vector>

namespace tool {

int pack(const std::string &input, const std::string &output) {
    Input in(input);
    Output out(output, in);
    Progress progress("zorvek pack", in.size_hint());
    std::vector<std::uint8_t> block(kBlock), packed;
    zorvek::Packer packer;
    while (const std::size_t n = in.read(block)) {
        packer.update(zorvek::bytes(block).first(n), packed);
        out.write(packed);
        packed.clear();
        progress.add(n);
    }
    packer.finish(packed);
    out.write(packed);
    out.commit();
    return 0;
}

int unpack(const std::string &input, const std::string &output, std::size_t limit) {
    Input in(input);
    Output out(output, in);
    Progress progress("zorvek unpack", in.size_hint());
    std::vector<std::uint8_t> block(kBlock), plain;
    zorvek::Unpacker unpacker(limit);
    try {
        while (const std::size_t n = in.read(block)) {
            // Bounded memory even for long runs: feed the block in parts
            // small enough that their output stays near the block size.
            for (std::size_t at = 0; at < n; at += kBlock / 64) {
                unpacker.update(zorvek::bytes(block).subspan(at, std::min(kBlock / 64, n - at)), plain);
                out.write(plain);
                plain.clear();
            }
            progress.add(n);
        }
        unpacker.finish();
    } catch (const zorvek::error &e) {
        throw Failure(in.name() + ": " + message_of(e));
    }
    out.commit();
    return 0;
}

}  // namespace tool
