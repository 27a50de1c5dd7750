// SPDX-License-Identifier: MIT
// Files for the zorvek tool: inputs and outputs that may be "-" (standard
// input and output), outputs written to a temporary file beside the target
// and renamed into place only when the command succeeds, checked writes to
// standard output, the read-transform-write loop every streaming command
// shares, and a progress line on standard error when it is a terminal.
#ifndef ZORVEK_TOOL_IO_H
#define ZORVEK_TOOL_IO_H

#include "zorvek32.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tool {

// A failure of a command: the one line the tool prints (without "zorvek: ")
// before it exits with status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A bad command line: the one line printed before the tool exits with status 2.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How much the tool reads at a time; memory stays bounded by a few of these.
inline constexpr std::size_t kBlock = 1 << 20;

// Descriptors 0 to 2 that the tool was started without are opened on
// /dev/null the wrong way round (standard input for writing, the outputs for
// reading), as gnulib's stdopen does: no file the tool opens can land on
// them and be taken for a standard stream, and using them fails loudly.
void open_standard_descriptors();

// A file name as messages show it: control characters escaped (\n, \t,
// \x01), so that every message stays one line.
std::string shown(std::string_view name);

class Input {
public:
    explicit Input(const std::string &path);  // "-" is standard input
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    // Reads up to `buffer.size()` bytes; 0 at the end of the input.
    std::size_t read(zorvek::mutable_bytes buffer);
    const std::string &name() const { return name_; }  // as shown in messages
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }
    std::uint64_t size_hint() const { return size_; }  // 0 if unknown
    bool regular() const { return regular_; }           // a regular file
    // The permission bits a new output made from this input gets: a regular
    // file's own (without set-user-ID, set-group-ID and sticky), else the
    // umask's default.
    mode_t output_mode() const { return mode_; }

private:
    int fd_ = -1;
    std::string name_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::uint64_t size_ = 0;
    mode_t mode_ = 0;
    bool announce_ = false;  // a terminal: said on the first read
    bool regular_ = false;
};

// The permission bits of a new file when nothing else says: 0666 less the umask.
mode_t default_mode();
mode_t umask_bits();

struct OutputOptions {
    bool force = false;   // replace an existing file; binary data to a terminal
    bool binary = true;   // refused on a terminal unless forced
};

class Output {
public:
    // "-" is standard output.  Refuses a target that is the input itself, an
    // existing file unless forced, and binary output to a terminal unless
    // forced.  A regular file is written to a temporary file beside it and
    // renamed into place only by commit(); a device or pipe is written to
    // directly.
    Output(const std::string &path, const Input &input, OutputOptions options);
    ~Output();  // removes the temporary file unless commit() succeeded
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    void write(zorvek::bytes data);
    void write(std::string_view text) { write(zorvek::as_bytes(text)); }
    // The permission bits for a new file (default: the input's); a file that
    // is replaced keeps its own.
    void set_mode(mode_t mode) { mode_ = mode & 0777; }
    void commit();  // renames the temporary file into place
    const std::string &name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
    std::string target_;  // the regular file renamed over (name_ resolved)
    std::string temp_;
    mode_t mode_ = 0;
    std::optional<mode_t> kept_mode_;  // the replaced file's
    bool force_ = false;               // an existing file may be replaced
    bool committed_ = false;
};

// Text on standard output, buffered and written with checks: a failed write
// is a Failure ("standard output: write error: ...").
void print(std::string_view text);
void flush_stdout();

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

class JobThread;  // io.cpp

// Writes to an Output on a thread of its own, one block at a time, so that
// the next block is computed meanwhile.  Where no thread can be started,
// writes in the calling thread instead.
class BackgroundWriter {
public:
    explicit BackgroundWriter(Output &out);
    ~BackgroundWriter();  // waits for the block in hand, then ends the thread
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;
    // Starts writing `data`, which must stay as it is until wait() returns.
    // Only after wait().
    void start(zorvek::bytes data);
    // Waits until the block in hand is written; throws its write error.
    void wait();

private:
    Output &out_;
    std::unique_ptr<JobThread> thread_;  // null: no thread, writes in the caller's
};

// Reads from an Input on a thread of its own, one block at a time, so that
// the block before is worked on meanwhile.  Reads a pipe or a terminal, or
// anything where no thread can be started, in the calling thread instead.
class BackgroundReader {
public:
    explicit BackgroundReader(Input &in);
    ~BackgroundReader();  // waits for the read in hand, then ends the thread
    BackgroundReader(const BackgroundReader &) = delete;
    BackgroundReader &operator=(const BackgroundReader &) = delete;
    // Starts filling `buffer` as Input::read does; it must stay as it is
    // until wait() returns.  Only first or after wait().
    void start(zorvek::mutable_bytes buffer);
    // Waits for the read in hand; returns its size, or throws its error.
    std::size_t wait();

private:
    Input &in_;
    zorvek::mutable_bytes pending_;      // without a thread: what wait() fills
    std::size_t got_ = 0;                // what the thread's last read gave
    std::unique_ptr<JobThread> thread_;  // null: no thread, reads in the caller's
};

// The loop of every streaming command: reads the input in blocks of
// `block` bytes, gives each block to `update` in pieces of at most `piece`
// bytes, has what it
// appends to the buffer written once it holds kBlock / 2 bytes or more
// (fewer, larger writes, made while the next ones are computed), then what
// `finish` appends, and commits the output.  A library error becomes a
// Failure naming the input; what the pieces before the failing one gave is
// written first, as it would have been without the batching.
template <typename Buffer>
void transform(Input &in, Output &out, const std::string &what,
               const std::function<void(zorvek::bytes, Buffer &)> &update,
               const std::function<void(Buffer &)> &finish, std::size_t piece = kBlock,
               std::size_t block_size = kBlock) {
    Progress progress(what, in.size_hint());
    // Page-aligned: the kernel copies into an aligned buffer several times
    // faster (measured: a read took 2 GB/s into the vector's own storage).
    // Two blocks: the next one is read on a thread of its own while one is
    // worked on.
    constexpr std::size_t kPage = 4096;
    std::vector<std::uint8_t> storage(2 * block_size + kPage);
    const std::size_t skew = reinterpret_cast<std::uintptr_t>(storage.data()) % kPage;
    std::uint8_t *const first = storage.data() + (skew == 0 ? 0 : kPage - skew);
    const zorvek::mutable_bytes blocks[2] = {{first, block_size}, {first + block_size, block_size}};
    Buffer buffers[2];
    Buffer *result = &buffers[0];  // the other one may be in the writer's hands
    BackgroundWriter writer(out);
    const auto emit = [&] {
        writer.wait();
        writer.start(zorvek::bytes(reinterpret_cast<const std::uint8_t *>(result->data()), result->size()));
        result = result == &buffers[0] ? &buffers[1] : &buffers[0];
        result->clear();
    };
    std::size_t kept = 0;  // what the pieces read whole gave
    BackgroundReader reader(in);  // ends before the blocks go
    int current = 0;
    reader.start(blocks[current]);
    try {
        for (bool more = true; more;) {
            const std::size_t n = reader.wait();
            const zorvek::mutable_bytes block = blocks[current];
            more = n == block_size;  // a read stops short only at the end
            if (more) reader.start(blocks[current ^ 1]);
            current ^= 1;
            for (std::size_t at = 0; at < n; at += piece) {
                update(block.subspan(at, std::min(piece, n - at)), *result);
                if (result->size() >= kBlock / 2) emit();
                kept = result->size();
            }
            progress.add(n);
        }
        finish(*result);
    } catch (const zorvek::error &e) {
        Failure failure(in.name() + ": " + message_of(e));
        result->resize(kept);
        emit();  // a write error here is reported instead
        writer.wait();
        throw failure;
    }
    emit();
    writer.wait();
    out.commit();
}

}  // namespace tool

#endif
