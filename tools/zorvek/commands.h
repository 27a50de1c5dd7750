// SPDX-License-Identifier: MIT
// The commands of the zorvek tool.  Each returns the exit status or throws
// tool::Failure (status 1) or tool::Usage (status 2) with the one line to
// print.
#ifndef ZORVEK_TOOL_COMMANDS_H
#define ZORVEK_TOOL_COMMANDS_H

#include "zorvek32.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tool {

// The input and output of a streaming command ("-": standard input and output).
struct Files {
    std::string input = "-";
    std::string output = "-";
    bool force = false;  // -f: replace an existing output, binary output to a terminal
};

int pack(const Files &files, unsigned threads);
int unpack(const Files &files, std::size_t limit);

// crc FILE...: "xxxx  name" lines; crc --check MANIFEST...: verifies them.
struct CheckOptions {
    bool quiet = false;           // no "OK" lines
    bool status = false;          // nothing on standard output, the status says it
    bool strict = false;          // badly formatted lines make the status 1
    bool warn = false;            // a warning for each badly formatted line
    bool ignore_missing = false;  // files that do not exist are skipped
};
int crc(const std::vector<std::string> &files);
int crc_check(const std::vector<std::string> &manifests, const CheckOptions &options);

// `name` empty: the input's file name.  `mode` empty: the input's permissions.
int uuencode(const Files &files, std::string name, std::optional<unsigned> mode);
int uudecode(const Files &files);

// The key comes from a file (its bytes, less exactly one trailing "\n" or
// "\r\n") or an environment variable, never from the command line.
std::string read_key(const std::string &key_file, const std::string &key_env);
int scramble(zorvek::method how, const Files &files, const std::string &key,
             const std::string &key_source);

int demo();

}  // namespace tool

#endif
