// SPDX-License-Identifier: MIT
// zorvek crc FILE...: "xxxx  name" per file, as the *sum tools print, with
// the CRC-16/ARC in four lowercase hex digits.  A file that cannot be read
// gets a message on standard error; the others are still checksummed and
// the exit status is 1.
#include "commands.h"
#include "io.h"

#include <cstdio>
#include <vector>

namespace tool {

int crc(const std::vector<std::string> &files) {
    std::vector<std::uint8_t> block(kBlock);
    int status = 0;
    for (const std::string &file : files) {
        try {
            Input in(file);
            Progress progress("zorvek crc " + file, in.size_hint());
            zorvek::Crc16 sum;
            while (const std::size_t n = in.read(block)) {
                sum.update(zorvek::bytes(block).first(n));
                progress.add(n);
            }
            std::printf("%04x  %s\n", static_cast<unsigned>(sum.value()), file.c_str());
        } catch (const Failure &e) {
            std::fflush(stdout);
            std::fprintf(stderr, "zorvek: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}

}  // namespace tool
