// SPDX-License-Identifier: MIT
// zorvek xor / substitute / transpose: the scramblers over a stream, with
// the key from a file or an environment variable.
#include "commands.h"
#include "io.h"

#include <cstdlib>
#include <vector>

namespace tool {

std::string read_key(const std::string &key_file, const std::string &key_env) {
    std::string key;
    if (!key_env.empty()) {
        const char *value = std::getenv(key_env.c_str());
        if (value == nullptr) throw Failure("environment variable " + shown(key_env) + " is not set");
        key = value;
    } else {
        Input in(key_file);
        std::vector<std::uint8_t> block(4096);
        while (const std::size_t n = in.read(block)) {
            key.append(reinterpret_cast<const char *>(block.data()), n);
            if (key.size() > (1u << 20)) throw Failure(in.name() + ": key file longer than 1 MiB");
        }
        // Editors end files with a line end; it is not part of the key.  Only
        // one goes, so that a key may end in "\r" or "\n" of its own.
        if (key.ends_with("\r\n"))
            key.resize(key.size() - 2);
        else if (key.ends_with('\n'))
            key.pop_back();
    }
    return key;
}

int scramble(zorvek::method how, const Files &files, const std::string &key,
             const std::string &key_source) {
    std::optional<zorvek::Scrambler> scrambler;
    try {
        scrambler.emplace(how, key);
    } catch (const zorvek::error &e) {
        throw Failure(key_source + ": " + message_of(e));
    }
    Input in(files.input);
    Output out(files.output, in, {.force = files.force});
    using Buffer = std::vector<std::uint8_t>;
    transform<Buffer>(
        in, out, "zorvek", [&](zorvek::bytes piece, Buffer &s) { scrambler->update(piece, s); },
        [&](Buffer &s) { scrambler->finish(s); });
    return 0;
}

}  // namespace tool
