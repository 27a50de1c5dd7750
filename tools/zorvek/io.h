// SPDX-License-Identifier: MIT
// Files for the zorvek tool: inputs and outputs that may be "-" (standard
// input and output), outputs written to a temporary file beside the target
// and renamed into place only when the command succeeds, and a progress
// line on standard error when it is a terminal.
#ifndef ZORVEK_TOOL_IO_H
#define ZORVEK_TOOL_IO_H

#include "zorvek32.hpp"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace tool {

// A failure of a command: the one line the tool prints (without "zorvek: ").
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How much the tool reads at a time; memory stays bounded by a few of these.
inline constexpr std::size_t kBlock = 1 << 20;

class Input {
public:
    explicit Input(const std::string &path);  // "-" is standard input
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    // Reads up to `buffer.size()` bytes; 0 at the end of the input.
    std::size_t read(zorvek::mutable_bytes buffer);
    const std::string &name() const { return name_; }
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }
    std::uint64_t size_hint() const { return size_; }  // 0 if unknown

private:
    int fd_ = -1;
    std::string name_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::uint64_t size_ = 0;
};

class Output {
public:
    // "-" is standard output.  Refuses a target that is the input itself.
    // A regular file (or one a symbolic link names) is written to a temporary
    // file beside it and replaced only by commit(); a device or pipe is
    // written to directly.
    Output(const std::string &path, const Input &input);
    ~Output();  // removes the temporary file unless commit() succeeded
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    void write(zorvek::bytes data);
    void commit();  // renames the temporary file into place
    const std::string &name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
    std::string target_;  // the regular file renamed over (name_ resolved)
    std::string temp_;
    bool committed_ = false;
};

// "zorvek pack: 512 MiB (40%)" on standard error, rewritten in place, for
// work that takes longer than a second, and only when standard error is a
// terminal.  The line is cleared at the end.
class Progress {
public:
    Progress(std::string what, std::uint64_t total);
    ~Progress();
    void add(std::size_t bytes);

private:
    std::string what_;
    std::uint64_t total_, done_ = 0;
    bool enabled_, shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// The tool's message for a library error, with its "zorvek: " prefix cut.
std::string message_of(const zorvek::error &e);

}  // namespace tool

#endif
