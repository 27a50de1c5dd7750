// SPDX-License-Identifier: MIT
// Files, temporary outputs, standard output and the progress line of the
// zorvek tool.
#include "io.h"

#include <algorithm>
#include <memory>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {
namespace {

[[noreturn]] void fail_errno(const std::string &name, const char *what) {
    throw Failure(name + ": " + what + ": " + std::strerror(errno));
}

// The temporary output file, removed when a signal ends the tool so that no
// partial output is left behind then either.  The tool writes one output at
// a time; the name belongs to the Output that made it.
std::atomic<const char *> g_temp{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

extern "C" void remove_temp_and_die(int sig) {
    if (const char *temp = g_temp.load()) ::unlink(temp);
    // Ends the tool by the same signal, so that its caller sees it: the
    // signal is blocked in here and arrives, at its default action, on return.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Every signal whose default action ends the process.  One the tool was
// started with ignored (nohup's SIGHUP, an ignored SIGXFSZ that turns a file
// size limit into a write error) stays ignored.
void catch_fatal_signals() {
    static bool done = false;
    if (done) return;
    done = true;
    std::vector<int> fatal = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) fatal.push_back(sig);
    struct sigaction action {};
    action.sa_handler = remove_temp_and_die;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (const int sig : fatal) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

bool binary_to_terminal(int fd, const OutputOptions &options) {
    return options.binary && !options.force && ::isatty(fd) == 1;
}

// The standard output buffer of print().
std::string g_stdout;

void write_all(int fd, const char *data, std::size_t size, const std::string &name) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(name, "write error");
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::string shown(std::string_view name) {
    std::string text;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            text += c;
            continue;
        }
        char escape[8];
        if (c == '\n')
            std::strcpy(escape, "\\n");
        else if (c == '\t')
            std::strcpy(escape, "\\t");
        else if (c == '\r')
            std::strcpy(escape, "\\r");
        else
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
        text += escape;
    }
    return text;
}

mode_t umask_bits() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t default_mode() { return 0666 & ~umask_bits(); }

Input::Input(const std::string &path) : name_(shown(path)) {
    if (path.empty()) throw Usage("an empty file name");
    if (path == "-") {
        fd_ = STDIN_FILENO;
        name_ = "standard input";
        announce_ = ::isatty(fd_) == 1;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail_errno(name_, "cannot open");
    }
    mode_ = default_mode();
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        if (S_ISDIR(st.st_mode)) throw Failure(name_ + ": is a directory");
        if (S_ISREG(st.st_mode)) {
            regular_ = true;
            size_ = static_cast<std::uint64_t>(st.st_size);
            mode_ = st.st_mode & 0777;
        }
    }
}

Input::~Input() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
}

std::size_t Input::read(zorvek::mutable_bytes buffer) {
    if (announce_) {
        // Said before the wait, as gzip does, so that a silent tool is not
        // taken for a hung one.
        announce_ = false;
        std::fputs("zorvek: reading standard input from the terminal (end it with Ctrl-D)\n", stderr);
    }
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

Output::Output(const std::string &path, const Input &input, OutputOptions options)
    : name_(shown(path)), mode_(input.output_mode()), force_(options.force) {
    if (path.empty()) throw Usage("--output: an empty file name");
    const std::string terminal =
        ": is a terminal: binary output refused (-f writes it anyway; -o FILE writes a file)";
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        name_ = "standard output";
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == input.device() &&
            st.st_ino == input.inode())
            throw Failure(input.name() + ": output would overwrite the input");
        if (binary_to_terminal(fd_, options)) throw Failure(name_ + terminal);
        return;
    }
    std::string target = path;  // the file that gets replaced
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (st.st_dev == input.device() && st.st_ino == input.inode())
            throw Failure(name_ + ": output would overwrite the input");
        if (S_ISDIR(st.st_mode)) throw Failure(name_ + ": is a directory");
        if (!S_ISREG(st.st_mode)) {
            // A device, pipe or socket (/dev/null, /dev/full, a FIFO): written
            // to as it is.  Renaming a file over it would replace the device
            // node itself and report success for data that went nowhere.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) fail_errno(name_, "cannot open");
            if (binary_to_terminal(fd_, options)) {
                ::close(fd_);
                throw Failure(name_ + terminal);
            }
            return;
        }
        if (!options.force) throw Failure(name_ + ": already exists (-f replaces it)");
        kept_mode_ = st.st_mode & 0777;
        // Through a symbolic link, the file it names is replaced, not the link.
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    } else if (struct stat link {}; ::lstat(path.c_str(), &link) == 0 && !options.force) {
        throw Failure(name_ + ": already exists (-f replaces it)");  // a link that names nothing
    }
    target_ = target;
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        fail_errno(name_, "cannot create");
    }
    // Cut to leave room for the rest within a name's 255 bytes.
    temp_ = dir + "." + base.substr(0, 200) + ".zorvek-XXXXXX";
    // The name is known to the signal handler before the file exists.
    catch_fatal_signals();
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    const int error = errno;
    if (fd_ >= 0) g_temp.store(temp_.c_str());
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) {
        temp_.clear();
        errno = error;
        fail_errno(name_, "cannot create");
    }
}

Output::~Output() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
        g_temp.store(nullptr);
    }
}

void Output::write(zorvek::bytes data) {
    write_all(fd_, reinterpret_cast<const char *>(data.data()), data.size(), name_);
}

void Output::commit() {
    if (fd_ <= STDERR_FILENO) return;  // standard output
    const int fd = fd_;
    fd_ = -1;
    if (!temp_.empty() && ::fchmod(fd, kept_mode_.value_or(mode_)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail_errno(name_, "cannot set the permissions");
    }
    if (::close(fd) != 0) fail_errno(name_, "write error");
    if (temp_.empty()) return;  // a device or pipe, written in place
    if (force_) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_errno(name_, "cannot replace");
    } else {
        // A file that appeared meanwhile is not replaced without -f either.
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) {
                if (errno == EEXIST) throw Failure(name_ + ": already exists (-f replaces it)");
                fail_errno(name_, "cannot create");
            }
            // A file system without the flag: link(2) refuses an existing name too.
            if (::link(temp_.c_str(), target_.c_str()) != 0) {
                if (errno == EEXIST) throw Failure(name_ + ": already exists (-f replaces it)");
                fail_errno(name_, "cannot create");
            }
            ::unlink(temp_.c_str());
        }
    }
    committed_ = true;
    g_temp.store(nullptr);
}

void print(std::string_view text) {
    g_stdout.append(text);
    if (g_stdout.size() >= (1u << 16)) flush_stdout();
}

void flush_stdout() {
    std::string pending;
    pending.swap(g_stdout);
    write_all(STDOUT_FILENO, pending.data(), pending.size(), "standard output");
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

// One job at a time on a thread of its own: start() hands the thread a job,
// wait() waits until it is done and throws what it threw.  The constructor
// throws where no thread (or no memory for one) can be had.
class JobThread {
public:
    JobThread() : thread_([this] { run(); }) {}
    ~JobThread() {
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return !busy_; });
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    JobThread(const JobThread &) = delete;
    JobThread &operator=(const JobThread &) = delete;

    // Only first or after wait().
    void start(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(job);
            busy_ = true;
        }
        cv_.notify_all();
    }

    void wait() {
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return !busy_; });
            std::swap(error, error_);
        }
        if (error) std::rethrow_exception(error);
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return busy_ || stop_; });
            if (!busy_) return;
            const std::function<void()> job = std::move(job_);
            lock.unlock();
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            error_ = error;
            busy_ = false;
            cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the members it uses are made
};

namespace {

std::unique_ptr<JobThread> start_job_thread() {
    try {
        return std::make_unique<JobThread>();
    } catch (const std::exception &) {
        return nullptr;  // no thread (or no memory for one): the caller works alone
    }
}

}  // namespace

BackgroundWriter::BackgroundWriter(Output &out) : out_(out), thread_(start_job_thread()) {}

BackgroundWriter::~BackgroundWriter() = default;

void BackgroundWriter::start(zorvek::bytes data) {
    if (!thread_) {
        out_.write(data);
        return;
    }
    thread_->start([this, data] { out_.write(data); });
}

void BackgroundWriter::wait() {
    if (thread_) thread_->wait();
}

BackgroundReader::BackgroundReader(Input &in) : in_(in) {
    // A pipe or a terminal may keep a read waiting for ever: one left in
    // hand when the command fails would hold up its exit.
    if (in.regular()) thread_ = start_job_thread();
}

BackgroundReader::~BackgroundReader() = default;

void BackgroundReader::start(zorvek::mutable_bytes buffer) {
    if (!thread_) {
        pending_ = buffer;  // read by wait(), when it is wanted, as without this class
        return;
    }
    thread_->start([this, buffer] { got_ = in_.read(buffer); });
}

std::size_t BackgroundReader::wait() {
    if (!thread_) return in_.read(std::exchange(pending_, {}));
    thread_->wait();
    return got_;
}

std::string message_of(const zorvek::error &e) {
    std::string text = e.what();
    if (text.rfind("zorvek: ", 0) == 0) text.erase(0, 8);
    return text;
}

}  // namespace tool
