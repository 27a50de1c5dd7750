// SPDX-License-Identifier: MIT
// zorvek uuencode / uudecode: files in the standard uuencode format, read
// and written by the library's UuEncoder and UuDecoder in bounded memory.
// uudecode writes to the output given on the command line, never to the
// name in the file.
#include "commands.h"
#include "io.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

namespace tool {

int uuencode(const std::string &input, const std::string &output, std::string name,
             std::optional<unsigned> mode) {
    Input in(input);
    if (name.empty()) {
        const auto slash = input.rfind('/');
        name = input == "-" ? "stdin" : input.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    if (!mode) {
        struct stat st {};
        mode = input != "-" && ::stat(input.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0644u;
    }
    std::optional<zorvek::UuEncoder> encoder;
    try {
        encoder.emplace(name, *mode);
    } catch (const zorvek::error &e) {
        throw Failure("--name: " + message_of(e));
    }
    Output out(output, in);
    Progress progress("zorvek uuencode", in.size_hint());
    std::vector<std::uint8_t> block(kBlock);
    std::string text;
    while (const std::size_t n = in.read(block)) {
        encoder->update(zorvek::bytes(block).first(n), text);
        out.write(zorvek::as_bytes(text));
        text.clear();
        progress.add(n);
    }
    encoder->finish(text);
    out.write(zorvek::as_bytes(text));
    out.commit();
    return 0;
}

int uudecode(const std::string &input, const std::string &output) {
    Input in(input);
    Output out(output, in);
    zorvek::UuDecoder decoder;
    std::vector<std::uint8_t> block(kBlock), plain;
    try {
        while (!decoder.done()) {
            const std::size_t n = in.read(block);
            if (n == 0) break;
            decoder.update(std::string_view(reinterpret_cast<const char *>(block.data()), n), plain);
            out.write(plain);
            plain.clear();
        }
        decoder.finish();
    } catch (const zorvek::error &e) {
        throw Failure(in.name() + ": " + message_of(e));
    }
    out.commit();
    return 0;
}

}  // namespace tool
