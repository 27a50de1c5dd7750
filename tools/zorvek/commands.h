// SPDX-License-Identifier: MIT
// The commands of the zorvek tool.  Each returns the exit status or throws
// tool::Failure with the one line to print.
#ifndef ZORVEK_TOOL_COMMANDS_H
#define ZORVEK_TOOL_COMMANDS_H

#include "zorvek32.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tool {

int pack(const std::string &input, const std::string &output);
int unpack(const std::string &input, const std::string &output, std::size_t limit);
int crc(const std::vector<std::string> &files);
int uuencode(const std::string &input, const std::string &output, std::string name,
             std::optional<unsigned> mode);
int uudecode(const std::string &input, const std::string &output);
// The key comes from a file (its bytes, one trailing newline removed) or an
// environment variable, never from the command line.
std::string read_key(const std::string &key_file, const std::string &key_env);
int scramble(zorvek::method how, const std::string &input, const std::string &output,
             const std::string &key, const std::string &key_source);
int demo();

}  // namespace tool

#endif
