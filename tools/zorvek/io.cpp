// SPDX-License-Identifier: MIT
// Files, temporary outputs and the progress line of the zorvek tool.
#include "io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {
namespace {

[[noreturn]] void fail_errno(const std::string &name, const char *what) {
    throw Failure(name + ": " + what + ": " + std::strerror(errno));
}

// The temporary output file, removed when the tool is interrupted so that
// no partial output is left behind then either.  The tool writes one output
// at a time.
char g_temp[4096];

extern "C" void remove_temp_and_die(int sig) {
    if (g_temp[0] != '\0') ::unlink(g_temp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void watch_temp(const std::string &path) {
    if (path.size() >= sizeof g_temp) return;
    std::memcpy(g_temp, path.c_str(), path.size() + 1);
    // A signal the tool was started with ignored (nohup's SIGHUP, an ignored
    // SIGXFSZ that turns a file size limit into a write error) stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::signal(sig, remove_temp_and_die);
    }
}

void unwatch_temp() { g_temp[0] = '\0'; }

}  // namespace

Input::Input(const std::string &path) : name_(path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
        name_ = "standard input";
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail_errno(name_, "cannot open");
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        if (S_ISDIR(st.st_mode)) throw Failure(name_ + ": is a directory");
        if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    }
}

Input::~Input() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
}

std::size_t Input::read(zorvek::mutable_bytes buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(name_, "read error");
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

Output::Output(const std::string &path, const Input &input) : name_(path) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        name_ = "standard output";
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == input.device() &&
            st.st_ino == input.inode())
            throw Failure(input.name() + ": output would overwrite the input");
        return;
    }
    std::string target = path;  // the file that gets replaced
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (st.st_dev == input.device() && st.st_ino == input.inode())
            throw Failure(path + ": output would overwrite the input");
        if (S_ISDIR(st.st_mode)) throw Failure(path + ": is a directory");
        if (!S_ISREG(st.st_mode)) {
            // A device, pipe or socket (/dev/null, /dev/full, a FIFO): written
            // to as it is.  Renaming a file over it would replace the device
            // node itself and report success for data that went nowhere.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) fail_errno(path, "cannot open");
            return;
        }
        // Through a symbolic link, the file it names is replaced, not the link.
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    target_ = target;
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    temp_ = dir + "." + base + ".zorvek-XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temp_.clear();
        fail_errno(path, "cannot create");
    }
    watch_temp(temp_);
    // New files get the usual permissions, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

Output::~Output() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    unwatch_temp();
}

void Output::write(zorvek::bytes data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(name_, "write error");
        }
        done += static_cast<std::size_t>(n);
    }
}

void Output::commit() {
    if (fd_ <= STDERR_FILENO) return;  // standard output
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_errno(name_, "write error");
    if (temp_.empty()) return;  // a device or pipe, written in place
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_errno(name_, "cannot replace");
    committed_ = true;
    unwatch_temp();
}

Progress::Progress(std::string what, std::uint64_t total)
    : what_(std::move(what)), total_(total), enabled_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::add(std::size_t bytes) {
    done_ += bytes;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    shown_ = true;
    if (total_ > 0)
        std::fprintf(stderr, "\r%s: %llu MiB (%u%%)\033[K", what_.c_str(),
                     static_cast<unsigned long long>(done_ >> 20),
                     static_cast<unsigned>(std::min<std::uint64_t>(100, done_ * 100 / total_)));
    else
        std::fprintf(stderr, "\r%s: %llu MiB\033[K", what_.c_str(),
                     static_cast<unsigned long long>(done_ >> 20));
    std::fflush(stderr);
}

std::string message_of(const zorvek::error &e) {
    std::string text = e.what();
    if (text.rfind("zorvek: ", 0) == 0) text.erase(0, 8);
    return text;
}

}  // namespace tool
