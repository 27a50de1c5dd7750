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
        if (value == nullptr) throw Failure("environment variable " + key_env + " is not set");
        key = value;
    } else {
        Input in(key_file);
        std::vector<std::uint8_t> block(4096);
        while (const std::size_t n = in.read(block)) {
            key.append(reinterpret_cast<const char *>(block.data()), n);
            if (key.size() > (1u << 20)) throw Failure(in.name() + ": key file longer than 1 MiB");
        }
        // Editors end files with a newline; it is not part of the key.
        if (!key.empty() && key.back() == '\n') key.pop_back();
        if (!key.empty() && key.back() == '\r') key.pop_back();
    }
    return key;
}

int scramble(zorvek::method how, const std::string &input, const std::string &output,
             const std::string &key, const std::string &key_source) {
    std::optional<zorvek::Scrambler> scrambler;
    try {
        scrambler.emplace(how, key);
    } catch (const zorvek::error &e) {
        throw Failure(key_source + ": " + message_of(e));
    }
    Input in(input);
    Output out(output, in);
    Progress progress("zorvek", in.size_hint());
    std::vector<std::uint8_t> block(kBlock), scrambled;
    while (const std::size_t n = in.read(block)) {
        scrambler->update(zorvek::bytes(block).first(n), scrambled);
        out.write(scrambled);
        scrambled.clear();
        progress.add(n);
    }
    scrambler->finish(scrambled);
    out.write(scrambled);
    out.commit();
    return 0;
}

}  // namespace tool
