// SPDX-License-Identifier: MIT
// zorvek uuencode / uudecode: files in the standard uuencode format, read
// and written by the library's UuEncoder and UuDecoder in bounded memory.
// uudecode writes to the output given on the command line, never to the
// name in the file; a new output file takes the mode of the begin line,
// less the umask and never with set-user-ID, set-group-ID or sticky bits.
#include "commands.h"
#include "io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace tool {

int uuencode(const Files &files, std::string name, std::optional<unsigned> mode) {
    std::optional<Input> opened;
    try {
        opened.emplace(files.input);
    } catch (const Failure &e) {
        // sharutils reads standard input when given the name alone; here a
        // single argument is the input, so say how to get that.
        if (!name.empty() || files.input == "-" || ::access(files.input.c_str(), F_OK) == 0) throw;
        throw Failure(std::string(e.what()) + " (a single argument is the INPUT; for sharutils' \"uuencode NAME\", "
                                              "give \"zorvek uuencode - NAME\")");
    }
    Input &in = *opened;
    if (name.empty()) {
        const auto slash = files.input.rfind('/');
        name = files.input == "-" ? "stdin"
                                  : files.input.substr(slash == std::string::npos ? 0 : slash + 1);
        if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
            throw Usage(in.name() + ": a name with a line break cannot go on the begin line; give NAME");
    }
    // As sharutils: the input file's permissions, for standard input the umask's default.
    if (!mode) mode = static_cast<unsigned>(in.output_mode());
    std::optional<zorvek::UuEncoder> encoder;
    try {
        encoder.emplace(name, *mode);
    } catch (const zorvek::error &e) {
        throw Usage(message_of(e));
    }
    Output out(files.output, in, {.force = files.force, .binary = false});
    transform<std::string>(
        in, out, "zorvek uuencode", [&](zorvek::bytes piece, std::string &text) { encoder->update(piece, text); },
        [&](std::string &text) { encoder->finish(text); });
    return 0;
}

int uudecode(const Files &files) {
    Input in(files.input);
    Output out(files.output, in, {.force = files.force});
    zorvek::UuDecoder decoder;
    using Buffer = std::vector<std::uint8_t>;
    transform<Buffer>(
        in, out, "zorvek uudecode",
        [&](zorvek::bytes piece, Buffer &plain) {
            decoder.update(std::string_view(reinterpret_cast<const char *>(piece.data()), piece.size()), plain);
        },
        [&](Buffer &) {
            decoder.finish();
            out.set_mode(static_cast<mode_t>(decoder.mode()) & 0777 & ~umask_bits());
        });
    return 0;
}

}  // namespace tool
