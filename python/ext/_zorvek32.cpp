// SPDX-License-Identifier: MIT
// zorvek32._zorvek32: the Python binding of the C++ interface (zorvek32.hpp).
//
// Inputs are taken through the buffer protocol and read where they lie;
// results are written straight into the bytes objects returned.  Buffers
// are held (PyObject_GetBuffer) for the whole call, so their exporters
// refuse to resize or free them, and the interpreter lock is released while
// the library works on more than kReleaseGilAbove bytes.
//
// The packer and unpacker decide how much they write from what they read,
// so they must read a stream that cannot change under them.  An input that
// another thread or process could write to while they run (anything but
// bytes, or a read-only memoryview of bytes) is read a block at a time into
// private memory, each byte once (see pack_by_blocks).  The other operations
// write a fixed amount whatever the bytes hold, and read every input in place.
#include <Python.h>

#include <pybind11/pybind11.h>

#include "zorvek32.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Below this many bytes the work is shorter than handing the lock over.
constexpr std::size_t kReleaseGilAbove = 2048;

// ---- names of the C++ interface ---------------------------------------------
// Every use of a C++ scrambler name is in this section.

enum class Kind { xor_key, substitute, transpose };

// The switch and the one in scramble_in_place must name the same kinds: the incremental Scrambler
// goes through this one, the one-call functions through the other. A new kind also needs its name
// in kind_of and a row in the scramblers table of the module.
zorvek::method method_of(Kind kind) {
    switch (kind) {
    case Kind::xor_key: return zorvek::method::xor_key;
    case Kind::substitute: return zorvek::method::substitute;
    case Kind::transpose: return zorvek::method::transpose;
    }
    // Reached only for a value outside the three enumerators, which neither kind_of nor the
    // scramblers table produces.
    return zorvek::method::xor_key;
}

// Runs inside run(), so possibly without the interpreter lock: it may touch only the plain memory
// of `buffer` and the copied key, no Python object.
void scramble_in_place(Kind kind, zorvek::mutable_bytes buffer, std::string_view key) {
    switch (kind) {
    case Kind::xor_key: zorvek::xor_key(buffer, key); return;
    case Kind::substitute: zorvek::substitute(buffer, key); return;
    case Kind::transpose: zorvek::transpose(buffer, key); return;
    }
}

// The error codes, by the names Python shows (ErrorCode members).
const std::pair<const char *, zorvek::errc> kErrorCodes[] = {
    {"INVALID_KEY", zorvek::errc::invalid_key},
    {"OUT_OF_MEMORY", zorvek::errc::out_of_memory},
    {"OUTPUT_TOO_SMALL", zorvek::errc::output_too_small},
    {"TRUNCATED_STREAM", zorvek::errc::truncated_stream},
    {"LIMIT_EXCEEDED", zorvek::errc::limit_exceeded},
    {"INVALID_LENGTH", zorvek::errc::invalid_length},
    {"BAD_STATE", zorvek::errc::bad_state},
    {"MALFORMED_UU", zorvek::errc::malformed_uu},
    {"INVALID_CHARACTER", zorvek::errc::invalid_character},
};

// ---- errors ----------------------------------------------------------------

// The package's exception factory (zorvek32._make_error), kept for good.
PyObject *g_make_error = nullptr;

// Sets the Python exception for a library error (the lock is held).
void set_library_error(const zorvek::error &e) {
    // Running out of memory becomes Python's own MemoryError, set without calling the factory,
    // which would have to create more objects.
    if (e.code() == zorvek::errc::out_of_memory) {
        PyErr_SetString(PyExc_MemoryError, e.what());
        return;
    }
    // Until _set_error_factory has been called there is no package exception to build, so the
    // message goes out as a plain ValueError, without its code and offset.
    if (g_make_error == nullptr) {
        PyErr_SetString(PyExc_ValueError, e.what());
        return;
    }
    // The no_offset marker becomes None, so Python code can tell "no position" from offset 0,
    // which is a real position at the start of the input.
    py::object offset = e.offset() == zorvek::error::no_offset ? py::none()
                                                                : py::object(py::int_(e.offset()));
    // reinterpret_borrow adds a reference for the temporary object, which drops it again after the
    // call; the global keeps its own. A steal here would use up the global's reference on the
    // first error.
    py::object exc = py::reinterpret_borrow<py::object>(g_make_error)(
        py::str(e.what()), static_cast<int>(e.code()), offset);
    // The factory returns a finished exception instance, so its own type is passed along with it
    // and the instance is raised as it stands, keeping the attributes the factory gave it.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
}

[[noreturn]] void throw_type_error(const std::string &what, py::handle obj) {
    throw py::type_error(what + ", not '" + Py_TYPE(obj.ptr())->tp_name + "'");
}

// ---- buffers ------------------------------------------------------------------

// Whether nobody can change the bytes of `obj` while we read them.
bool immutable(PyObject *obj) {
    // The check is for exactly bytes, so an instance of a subclass counts as changeable. That
    // costs it only the block-wise or copying path; the result is the same.
    if (PyBytes_CheckExact(obj)) return true;
    if (PyMemoryView_Check(obj)) {
        const Py_buffer *view = PyMemoryView_GET_BUFFER(obj);
        // The read-only flag alone is not enough: memoryview(bytearray(8)).toreadonly() is
        // read-only, yet the bytearray beneath it can still be written. So the object that owns
        // the memory must be bytes as well; a view made over raw memory has no owner (null) and
        // counts as changeable.
        return view->readonly && view->obj != nullptr && PyBytes_CheckExact(view->obj);
    }
    return false;
}

// A C-contiguous byte view of a bytes-like object, held until destruction.
class Buffer {
public:
    // `ascii_str`: an ASCII str is read as its characters (as binascii's
    // a2b functions do).
    Buffer(py::handle obj, const char *name, bool writable = false, bool ascii_str = false) {
        PyObject *o = obj.ptr();
        if (ascii_str && PyUnicode_Check(o)) {
            if (!PyUnicode_IS_ASCII(o))
                throw py::value_error(std::string(name) +
                                      ": string argument should contain only ASCII characters");
            Py_ssize_t n = 0;
            // For an ASCII str this is the object's own storage, not a new allocation, so there is
            // nothing to release: held_ stays false and the destructor does nothing. The pointer
            // lives as long as the str, which the caller must keep alive.
            const char *s = PyUnicode_AsUTF8AndSize(o, &n);  // the characters themselves
            if (s == nullptr) throw py::error_already_set();
            // The cast only fits the pointer into data_, which writable buffers share. No caller
            // asks for ascii_str and writable together, so mutable_bytes() must not be used on
            // such a Buffer.
            data_ = reinterpret_cast<std::uint8_t *>(const_cast<char *>(s));
            size_ = static_cast<std::size_t>(n);
            stable_ = true;
            return;
        }
        if (!PyObject_CheckBuffer(o))
            throw_type_error(std::string(name) + ": a bytes-like object is required", obj);
        // Any buffer, then a look at its shape and read-only flag: exporters
        // differ in what they raise for a plain or writable request they
        // refuse.  Other failures (a released memoryview) stay as raised.
        if (PyObject_GetBuffer(o, &view_, PyBUF_FULL_RO) != 0) {
            if (!PyErr_ExceptionMatches(PyExc_BufferError)) throw py::error_already_set();
            // Cleared because the TypeError thrown next, which names the argument, takes the place
            // of the exporter's BufferError.
            PyErr_Clear();
            throw_type_error(std::string(name) + ": a bytes-like object is required", obj);
        }
        const char *wrong = nullptr;
        // Everything after this treats the memory as one run of size_ bytes.
        // memoryview(b'abcdef')[::2] has a length of 3, but its bytes lie at positions 0, 2 and 4,
        // so reading 3 bytes from the start would give 'abc' instead of 'ace'.
        if (!PyBuffer_IsContiguous(&view_, 'C'))
            wrong = writable ? ": a writable, contiguous bytes-like object is required"
                             : ": a contiguous bytes-like object is required";
        else if (writable && view_.readonly)
            wrong = ": a writable bytes-like object is required";
        if (wrong != nullptr) {
            // Released by hand, because the destructor does not run for an object whose
            // constructor throws.
            PyBuffer_Release(&view_);
            throw_type_error(std::string(name) + wrong, obj);
        }
        // Set only once all checks have passed, so the destructor releases exactly the views that
        // were taken and kept.
        held_ = true;
        data_ = static_cast<std::uint8_t *>(view_.buf);
        // The length counts bytes, not items: an array of 10 four-byte items gives 40.
        size_ = static_cast<std::size_t>(view_.len);
        stable_ = immutable(o);
    }
    // Not copyable: two copies would release the same view twice, and after stable() data_ may
    // point into this object's own copy_.
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() {
        // Releasing a view needs the interpreter lock. The Buffers in this code are locals outside
        // the work given to run(), so the lock has been taken back by the time they are destroyed.
        if (held_) PyBuffer_Release(&view_);
    }

    // The span is valid only as long as this Buffer lives, and one taken before stable() made its
    // copy still shows the exporter's memory.
    zorvek::bytes bytes() const noexcept { return {data_, size_}; }
    // Meant for a Buffer made with `writable`, the only case in which the constructor has checked
    // that the exporter allows writing.
    zorvek::mutable_bytes mutable_bytes() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }
    // Whether nobody can change the bytes while they are read.
    bool is_stable() const noexcept { return stable_; }

    // The bytes, copied into private memory first unless nobody can change
    // them meanwhile.  Call without the lock only if the copy may be made so.
    zorvek::bytes stable() {
        // The copy is made once: afterwards stable_ is true and data_ points at copy_, so later
        // calls to this method and to bytes() both give the private bytes. The size stays as it
        // was when the view was taken.
        if (!stable_) {
            copy_.assign(data_, data_ + size_);
            stable_ = true;
            data_ = copy_.data();
        }
        return {data_, size_};
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    bool stable_ = false;
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> copy_;
};

// A key: str (as UTF-8) or a bytes-like object, copied (keys are short).
std::string key_of(py::handle key) {
    PyObject *k = key.ptr();
    if (PyUnicode_Check(k)) {
        Py_ssize_t n = 0;
        // Strict UTF-8: a str with a lone surrogate raises UnicodeEncodeError here, whereas
        // name_of lets the escaped ones through.
        const char *s = PyUnicode_AsUTF8AndSize(k, &n);
        if (s == nullptr) throw py::error_already_set();
        // The length is given explicitly, so a NUL inside the key reaches the library, which can
        // then refuse it, instead of cutting the key short.
        return {s, static_cast<std::size_t>(n)};
    }
    // Checked before Buffer does its own check so that the message can say that str is accepted
    // too.
    if (!PyObject_CheckBuffer(k)) throw_type_error("key: str or a bytes-like object is required", key);
    Buffer b(key, "key");
    // The returned string is built before `b` is destroyed, so the view is still held while its
    // bytes are copied.
    return {reinterpret_cast<const char *>(b.bytes().data()), b.size()};
}

// A new bytes object of `size` bytes, to be written before anyone sees it.
class Output {
public:
    explicit Output(std::size_t size) {
        // A size above PY_SSIZE_T_MAX would turn negative in the cast below. pybind11 turns
        // bad_alloc into MemoryError, the same exception a failed allocation gives.
        if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
        // With a null source the contents start out uninitialised, so the user must write every
        // byte that take() is going to keep.
        obj_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
        if (obj_ == nullptr) throw py::error_already_set();
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // obj_ is null once take() has handed the object over, or when a resize failed, hence the X
    // form. In the remaining cases an exception is passing through and the unfinished object is
    // dropped here.
    ~Output() { Py_XDECREF(obj_); }

    // Must not be called after take(), which leaves obj_ null. A span taken earlier also ends
    // there, since cutting the object may move it.
    zorvek::mutable_bytes span() noexcept {
        return {reinterpret_cast<std::uint8_t *>(PyBytes_AS_STRING(obj_)),
                static_cast<std::size_t>(PyBytes_GET_SIZE(obj_))};
    }
    // The object, cut to its first `used` bytes.
    py::bytes take(std::size_t used) {
        // Resizing a bytes object is allowed only while nobody else holds a reference, which is so
        // until take() returns it. If it fails, _PyBytes_Resize frees the object and sets obj_ to
        // null, so the destructor has nothing left to drop.
        if (used != static_cast<std::size_t>(PyBytes_GET_SIZE(obj_)) &&
            _PyBytes_Resize(&obj_, static_cast<Py_ssize_t>(used)) != 0)
            throw py::error_already_set();
        // The one reference moves to the caller; exchange leaves null behind so that the
        // destructor does not drop it a second time.
        return py::reinterpret_steal<py::bytes>(std::exchange(obj_, nullptr));
    }

private:
    PyObject *obj_ = nullptr;
};

py::bytes bytes_of(const std::vector<std::uint8_t> &v) {
    return py::bytes(reinterpret_cast<const char *>(v.data()), v.size());
}

// Runs `work` without the interpreter lock when `size` bytes make it worth it.
template <class Work>
auto run(std::size_t size, Work &&work) {
    // Exactly 2048 bytes still run with the lock held, 2049 without it. Since either may happen,
    // `work` must not touch Python objects or raise Python errors. If it throws a C++ exception,
    // the lock is taken back while `unlocked` unwinds, so the exception translator runs with the
    // lock held.
    if (size > kReleaseGilAbove) {
        py::gil_scoped_release unlocked;
        return work();
    }
    return work();
}

// A limit argument: None for none, else an integer >= 0; any value beyond
// what memory can hold means no limit.
std::size_t limit_of(py::handle limit) {
    if (limit.is_none()) return zorvek::no_limit;
    if (!PyIndex_Check(limit.ptr())) throw_type_error("limit: an integer or None is required", limit);
    // PyNumber_Index accepts int and objects with __index__, but not floats, so 2.0 is refused
    // rather than rounded.
    py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(limit.ptr()));
    if (!value) throw py::error_already_set();
    // The sign must be tested before the conversion: PyLong_AsSize_t reports OverflowError for
    // negative numbers as well as for huge ones, and the branch below would then turn -1 into "no
    // limit".
    if (PyObject_RichCompareBool(value.ptr(), py::int_(0).ptr(), Py_LT) == 1)
        throw py::value_error("limit: must not be negative");
    const std::size_t n = PyLong_AsSize_t(value.ptr());
    // The value -1 as size_t is both the error mark and a valid result, so only PyErr_Occurred
    // tells them apart. With a 64-bit size_t, 2**64 overflows, the error is cleared and the result
    // is no_limit.
    if (n == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        return zorvek::no_limit;
    }
    return n;
}

// ---- incremental objects ----------------------------------------------------------

// Each incremental object has a lock, so two threads feeding one object take
// turns.  A thread that finds it taken waits without the interpreter lock
// (the holder may need the interpreter lock to finish).
class Turn {
public:
    explicit Turn(std::mutex &m) : m_(m) {
        // The first try keeps the interpreter lock, so a free object costs no hand-over.
        if (!m_.try_lock()) {
            // Waiting with the interpreter lock held would deadlock: the holder may be at the end
            // of run(), waiting for that lock before it can let go of the mutex. The lock is taken
            // back when this block ends, by then with the mutex owned.
            py::gil_scoped_release unlocked;
            m_.lock();
        }
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn() { m_.unlock(); }

private:
    std::mutex &m_;
};

// Throws the library's own error type, so it passes through the same translator and factory as
// errors from the library and carries the BAD_STATE code.
[[noreturn]] void finished_already(const char *what) {
    throw zorvek::error(zorvek::errc::bad_state, std::string("zorvek: ") + what + " used after finish()");
}

// The mutex makes the struct neither copyable nor movable, so instances are built in place through
// make_unique, and copy() transfers just the `crc` field.
struct PyCrc16 {
    std::mutex lock;
    zorvek::Crc16 crc;
};

struct PyPacker {
    std::mutex lock;
    zorvek::Packer packer;
    // Scratch output, reused so that its capacity survives between calls. It is cleared at the
    // start of each call, which also drops what a call that threw left behind, and copied into a
    // bytes object before the Turn ends.
    std::vector<std::uint8_t> out;
};

struct PyUnpacker {
    explicit PyUnpacker(std::size_t limit) : unpacker(limit) {}
    std::mutex lock;
    zorvek::Unpacker unpacker;
    std::vector<std::uint8_t> out;
};

struct PyScrambler {
    // The key has already been copied by key_of, so building the scrambler reads no Python memory.
    PyScrambler(Kind kind, const std::string &key) : scrambler(method_of(kind), key) {}
    std::mutex lock;
    zorvek::Scrambler scrambler;
};

struct PyEncoder {
    std::mutex lock;
    zorvek::Encoder encoder;
    // Set by finish() and read by update() and finish(), always under `lock`.
    bool finished = false;
};

// The names are matched exactly, case included: 'XOR' is refused.
Kind kind_of(const std::string &name) {
    if (name == "xor") return Kind::xor_key;
    if (name == "substitute") return Kind::substitute;
    if (name == "transpose") return Kind::transpose;
    throw py::value_error("method: 'xor', 'substitute' or 'transpose' expected, not '" + name + "'");
}

// ---- packing inputs that may change -----------------------------------------------
// An input others may write to is read a block at a time: the Packer copies
// each block into its window before it packs it; the unpacker gets a
// private copy of each block.  So each byte is read once, and what is
// packed or checked is what is used, in bounded memory (the whole input is
// never copied).  The results go into `out` through a reused vector.

constexpr std::size_t kBlock = 64 * 1024;

void append(Output &out, std::size_t &written, const std::vector<std::uint8_t> &part) {
    const zorvek::mutable_bytes room = out.span();
    // `written` never passes the room, because each call checks before adding, so the subtraction
    // cannot wrap. With room for 10 and 8 written, a part of 3 is refused before a byte is copied,
    // since only 2 are left.
    if (part.size() > room.size() - written) throw std::runtime_error("zorvek: output past its bound");
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!part.empty()) std::memcpy(room.data() + written, part.data(), part.size());
    written += part.size();
}

// `out` must have been made with pack_bound(in.size()). Returns the number of bytes written, for
// take() to cut to.
std::size_t pack_by_blocks(zorvek::bytes in, Output &out) {
    zorvek::Packer packer;
    std::vector<std::uint8_t> part;
    std::size_t written = 0;
    // An input of 150000 bytes is read at 0, 65536 and 131072, the last block being 18928 bytes
    // long. For an empty input the loop is skipped and finish() alone decides the result.
    for (std::size_t at = 0; at < in.size(); at += kBlock) {
        // `part` must hold only this step's output when append copies it, or earlier chunks would
        // be written twice.
        part.clear();
        packer.update(in.subspan(at, std::min(kBlock, in.size() - at)), part);
        append(out, written, part);
    }
    part.clear();
    // The packer may still hold input whose chunks are not final, so the stream is complete only
    // after this last part.
    packer.finish(part);
    append(out, written, part);
    return written;
}

// Unpacks at most `most` bytes: the caller's limit, or the size the stream
// gave when it was measured (`measured`).  A stream that grew since then is
// refused, as Python refuses a dict that changes size while it is iterated;
// one that shrank gives what it holds now.
std::size_t unpack_by_blocks(zorvek::bytes in, std::size_t most, bool measured, Output &out) {
    // The limit equals the size of `out` for both callers' cases, so the unpacker refuses a longer
    // stream before append would run out of room.
    zorvek::Unpacker unpacker(most);
    std::vector<std::uint8_t> block, part;
    std::size_t written = 0;
    try {
        for (std::size_t at = 0; at < in.size(); at += kBlock) {
            const zorvek::bytes live = in.subspan(at, std::min(kBlock, in.size() - at));
            // From here on only the private copy is used. The vector keeps its capacity, so later
            // blocks need no new allocation.
            block.assign(live.begin(), live.end());
            part.clear();
            unpacker.update(block, part);
            append(out, written, part);
        }
        // Reports a stream that ends inside a chunk. What has been written so far is then
        // discarded with the caller's Output.
        unpacker.finish();
    } catch (const zorvek::error &e) {
        // When `measured` is true, `most` is the size found a moment ago, not a limit the user
        // set, so a limit error would mislead. Otherwise the limit is the user's own and the error
        // passes on with its code and offset.
        if (measured && e.code() == zorvek::errc::limit_exceeded)
            throw std::runtime_error("zorvek: the packed stream changed while it was unpacked");
        throw;
    }
    return written;
}

// ---- one-call functions -----------------------------------------------------------

py::bytes scrambled(Kind kind, py::handle data, py::handle key) {
    const std::string k = key_of(key);
    Buffer in(data, "data");
    Output out(in.size());
    // Taken while the lock is held, so the work below uses a plain span and does not reach into
    // the Python object.
    const auto span = out.span();
    run(in.size(), [&] {
        // The input is read once, into the new object, and scrambled there, so a writer changing
        // `data` meanwhile cannot affect bytes already copied. The test keeps memcpy away from the
        // null pointer an empty buffer may have.
        if (!span.empty()) std::memcpy(span.data(), in.bytes().data(), span.size());
        scramble_in_place(kind, span, k);
    });
    return out.take(span.size());
}

void scrambled_into(Kind kind, py::handle buffer, py::handle key) {
    // The key is copied before the buffer is changed, so passing the same bytearray as both key
    // and buffer works with the key as it was at the start.
    const std::string k = key_of(key);
    Buffer buf(buffer, "buffer", true);
    run(buf.size(), [&] { scramble_in_place(kind, buf.mutable_bytes(), k); });
}

std::uint16_t crc_start(py::handle value) {
    if (!PyIndex_Check(value.ptr())) throw_type_error("value: an integer is required", value);
    py::int_ v = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!v) throw py::error_already_set();
    const long n = PyLong_AsLong(v.ptr());
    // A value too large for long sets OverflowError, which is cleared so that 2**100 gives the
    // same ValueError as 0x10000. A genuine -1 sets no error and fails the range test in the next
    // branch.
    if (n == -1 && PyErr_Occurred()) PyErr_Clear();
    else if (n >= 0 && n <= 0xFFFF) return static_cast<std::uint16_t>(n);
    throw py::value_error("value: a CRC-16 from 0 to 0xFFFF is required");
}

// A name for a begin line: str (as os.fsencode gives it) or bytes-like.
std::string name_of(py::handle name) {
    PyObject *n = name.ptr();
    if (PyUnicode_Check(n)) {
        py::object b = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(n, "utf-8", "surrogateescape"));
        if (!b) throw py::error_already_set();
        // The string copies the bytes before `b` drops the encoded object.
        return {PyBytes_AS_STRING(b.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(b.ptr()))};
    }
    if (!PyObject_CheckBuffer(n)) throw_type_error("name: str or a bytes-like object is required", name);
    Buffer b(name, "name");
    return {reinterpret_cast<const char *>(b.bytes().data()), b.size()};
}

py::str str_of_name(const std::string &name) {
    // Bytes that are not valid UTF-8 become lone surrogates instead of raising an error, so any
    // name in a file can be shown.
    PyObject *s = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "surrogateescape");
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

unsigned mode_of(py::handle mode) {
    if (!PyIndex_Check(mode.ptr())) throw_type_error("mode: an integer is required", mode);
    py::int_ v = py::reinterpret_steal<py::int_>(PyNumber_Index(mode.ptr()));
    if (!v) throw py::error_already_set();
    const long n = PyLong_AsLong(v.ptr());
    // As in crc_start, an overflow and an ordinary value out of range end in the same ValueError.
    // The upper bound is octal: 07777 is 4095, so 4096 is refused.
    if (n == -1 && PyErr_Occurred()) PyErr_Clear();
    else if (n >= 0 && n <= 07777) return static_cast<unsigned>(n);
    throw py::value_error("mode: a permission mode from 0 to 0o7777 is required");
}

// Text for the uuencode reader: an ASCII-or-not str (as UTF-8) or bytes-like.
struct Text {
    explicit Text(py::handle text) {
        if (PyUnicode_Check(text.ptr())) {
            // The result is a new object of exactly type bytes, so the Buffer over it counts as
            // stable and stable() will not copy it again.
            encoded = py::reinterpret_steal<py::object>(
                PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
            if (!encoded) throw py::error_already_set();
            view.emplace(encoded, "text");
        } else {
            view.emplace(text, "text");
        }
    }
    // Declared before `view`, so it is destroyed after it: the view never outlasts the bytes it
    // reads.
    py::object encoded;
    // optional, because the constructor picks what to view at run time and a Buffer can be neither
    // default-made nor moved; emplace builds it in place.
    std::optional<Buffer> view;
};

struct PyUuEncoder {
    PyUuEncoder(const std::string &name, unsigned mode) : encoder(name, mode) {}
    std::mutex lock;
    zorvek::UuEncoder encoder;
    std::string out;
};

struct PyUuDecoder {
    std::mutex lock;
    zorvek::UuDecoder decoder;
    std::vector<std::uint8_t> out;
};

py::bytes bytes_of(const std::string &s) { return py::bytes(s.data(), s.size()); }

}  // namespace

PYBIND11_MODULE(_zorvek32, m) {
    m.doc() = "The compiled part of zorvek32; use the zorvek32 package.";
    // The setting lasts as long as this object, so it must stay alive until the last definition
    // below.
    py::options options;
    // The docstrings carry their own signature line followed by "--", which Python reads as the
    // text signature only at the very start. A signature added by pybind11 would come before it.
    options.disable_function_signatures();

    m.def(
        "_set_error_factory",
        [](py::object factory) {
            // release() hands the factory's reference to the global. The old one is dropped only
            // after the new one is in place, since dropping it can run Python code that might
            // raise a library error.
            PyObject *old = std::exchange(g_make_error, factory.release().ptr());  // kept for good
            Py_XDECREF(old);
        },
        "Sets the callable(message, code, offset) that makes the exception for a library error.");
    // Exceptions that neither handler matches leave the lambda again, and pybind11 offers them to
    // its other translators. Its default for length_error is ValueError; the handler here makes it
    // MemoryError, as for other sizes that cannot be allocated.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const zorvek::error &e) {
            set_library_error(e);
        } catch (const std::length_error &e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        }
    });

    py::dict codes;
    // The same integers that set_library_error passes to the factory, so Python can map a code
    // back to its name.
    for (const auto &[name, code] : kErrorCodes) codes[name] = static_cast<int>(code);
    m.attr("ERROR_CODES") = codes;
    m.attr("MODULE_VERSION") = zorvek::version();
    m.attr("RELEASE_GIL_ABOVE") = kReleaseGilAbove;

    // ---- checksum
    m.def(
        "crc16",
        [](py::handle data, py::handle value) {
            Buffer in(data, "data");
            // The start value is checked here, with the lock held, because crc_start may call
            // __index__ and raise Python errors.
            zorvek::Crc16 crc(crc_start(value));
            return run(in.size(), [&] { return crc.update(in.bytes()).value(); });
        },
        py::arg("data"), py::arg("value") = 0,
        "crc16(data, value=0)\n--\n\n"
        "CRC-16/ARC of a bytes-like object (b'123456789' gives 0xBB3D).  Pass the\n"
        "result of an earlier call as `value` to continue it over more data:\n"
        "crc16(b, crc16(a)) == crc16(a + b).");

    // ---- packing
    m.def(
        "pack",
        [](py::handle data) {
            Buffer in(data, "data");
            // Allocated for the worst case, because the packed size is known only afterwards;
            // take() then cuts it.
            Output out(zorvek::pack_bound(in.size()));
            const std::size_t n = run(in.size(), [&] {
                return in.is_stable() ? zorvek::pack(in.bytes(), out.span()) : pack_by_blocks(in.bytes(), out);
            });
            return out.take(n);
        },
        py::arg("data"),
        "pack(data)\n--\n\n"
        "Run-length packs a bytes-like object into the chunk stream: runs of 2 to\n"
        "127 equal bytes become 2 bytes, other bytes go in literals of up to 127.\n"
        "The result is at most len(data) + ceil(len(data) / 3) bytes.");
    m.def(
        "unpacked_size",
        [](py::handle data) {
            Buffer in(data, "data");
            return run(in.size(), [&] { return zorvek::unpacked_size(in.bytes()); });
        },
        py::arg("data"),
        "unpacked_size(data)\n--\n\n"
        "The size unpack() would give, read from the control bytes alone.\n"
        "Raises TruncatedStreamError if the last chunk is cut off.");
    m.def(
        "unpack",
        [](py::handle data, py::handle limit) {
            // The limit is converted before the buffer is taken, since __index__ may run Python
            // code that resizes `data`.
            const std::size_t most = limit_of(limit);
            Buffer in(data, "data");
            const zorvek::bytes stream = in.bytes();
            if (!in.is_stable()) {
                // Measured first (reading only), then unpacked block by block.
                const std::size_t size = run(in.size(), [&] { return zorvek::unpacked_size(stream); });
                // If the stream measures 40 bytes and the limit is 100, `measured` is true and
                // both room and limit are 40. If it measures 500, the room is 100 and the unpacker
                // runs until its limit error, which names the chunk.
                const bool measured = size <= most;
                Output out(measured ? size : most);
                // The output size decides about the lock, not the input size: a 2-byte chunk can
                // give 127 bytes, so a packed stream of 2048 bytes may unpack to 130048.
                const std::size_t n = run(size, [&] {
                    return unpack_by_blocks(stream, measured ? size : most, measured, out);
                });
                return out.take(n);
            }
            const std::size_t size = run(in.size(), [&] {
                const std::size_t n = zorvek::unpacked_size(stream);
                // Called only for the error it raises. The check comes before Output is made, so a
                // small stream that claims a huge size allocates no result beyond the limit.
                if (n > most) (void)zorvek::unpack(stream, most);  // throws, naming the chunk
                return n;
            });
            Output out(size);
            // The stream is stable here, so the size just measured still holds and the returned
            // count is not needed.
            run(size, [&] { zorvek::unpack(stream, out.span()); });
            return out.take(size);
        },
        py::arg("data"), py::arg("limit") = py::none(),
        "unpack(data, limit=None)\n--\n\n"
        "Unpacks a chunk stream, checking all of it before anything is written.\n"
        "Raises TruncatedStreamError (offset: the cut-off chunk's control byte)\n"
        "if the stream ends inside a chunk, and LimitExceededError (offset: the\n"
        "first chunk past the limit) if it would give more than `limit` bytes.");

    // ---- printable encoding
    m.def(
        "encode",
        [](py::handle data) {
            Buffer in(data, "data");
            Output out(zorvek::encoded_size(in.size()));
            const std::size_t n = run(in.size(), [&] { return zorvek::encode(in.bytes(), out.span()); });
            return out.take(n);
        },
        py::arg("data"),
        "encode(data)\n--\n\n"
        "Every 3 bytes become 4 characters from '!' to '`' ('`' for 0), as in\n"
        "uuencode lines; a short last group is completed with zero bytes, so\n"
        "keep the length to cut decode()'s result back.");
    m.def(
        "decode",
        [](py::handle text) {
            Buffer in(text, "text", false, true);
            // The empty output makes the library raise its own INVALID_LENGTH error before any
            // result is allocated. Past this line the length divides by 4: 8 characters give 6
            // bytes.
            if (in.size() % 4 != 0) (void)zorvek::decode(in.bytes(), zorvek::mutable_bytes());  // throws
            Output out(zorvek::decoded_size(in.size()));
            const std::size_t n = run(in.size(), [&] { return zorvek::decode(in.bytes(), out.span()); });
            return out.take(n);
        },
        py::arg("text"),
        "decode(text)\n--\n\n"
        "The inverse of encode(): every 4 characters give 3 bytes.  `text` is a\n"
        "bytes-like object or an ASCII str whose length is a multiple of 4\n"
        "(Error with code INVALID_LENGTH otherwise).  Every character decodes,\n"
        "as (c - 0x20) & 0x3F, so ' ' and '`' both stand for 0.");

    // ---- scramblers
    const struct {
        const char *name, *into, *doc, *into_doc;
        Kind kind;
    } scramblers[] = {
        {"xor", "xor_into",
         "xor(data, key)\n--\n\nRepeating-key XOR: byte j is XORed with key[j % len(key)].  Its own\n"
         "inverse.  `key` is str (UTF-8) or bytes-like, not empty and without NUL\n"
         "bytes (InvalidKeyError).  NOT encryption.",
         "xor_into(buffer, key)\n--\n\nxor() in place on a writable bytes-like object.",
         Kind::xor_key},
        {"substitute", "substitute_into",
         "substitute(data, key)\n--\n\nKey-stream XOR with a period of 64 to 4096 bytes picked by the key's\n"
         "byte sum.  Its own inverse.  `key` is str (UTF-8) or bytes-like, not\n"
         "empty and without NUL bytes (InvalidKeyError).  NOT encryption.",
         "substitute_into(buffer, key)\n--\n\nsubstitute() in place on a writable bytes-like object.",
         Kind::substitute},
        {"transpose", "transpose_into",
         "transpose(data, key)\n--\n\nReverses the bytes inside blocks of 2 to 17 bytes (the size comes from\n"
         "the key; the last block is shortened).  Its own inverse.  `key` is str\n"
         "(UTF-8) or bytes-like without NUL bytes; empty means blocks of 2.\n"
         "NOT encryption.",
         "transpose_into(buffer, key)\n--\n\ntranspose() in place on a writable bytes-like object.",
         Kind::transpose},
    };
    for (const auto &s : scramblers) {
        // Copied so that the lambdas can capture the value: the table is a local that is gone when
        // the module has loaded, while the functions stay.
        const Kind kind = s.kind;
        m.def(
            s.name, [kind](py::handle data, py::handle key) { return scrambled(kind, data, key); },
            py::arg("data"), py::arg("key"), s.doc);
        m.def(
            s.into, [kind](py::handle buffer, py::handle key) { scrambled_into(kind, buffer, key); },
            py::arg("buffer"), py::arg("key"), s.into_doc);
    }

    // ---- incremental forms
    py::class_<PyCrc16>(m, "Crc16",
                        "Crc16(value=0)\n\nA CRC-16/ARC fed in pieces: after update(a) and update(b), value is\n"
                        "crc16(a + b).  Starts from `value` (an earlier result) if given.")
        .def(py::init([](py::handle value) {
                 auto self = std::make_unique<PyCrc16>();
                 self->crc = zorvek::Crc16(crc_start(value));
                 return self;
             }),
             py::arg("value") = 0, "__init__(self, value=0)\n--\n\n")
        .def(
            "update",
            [](PyCrc16 &self, py::handle data) {
                Buffer in(data, "data");
                // The Turn comes after the Buffer, so a bad argument is refused without waiting
                // for the object, and at the end the object's lock is let go before the buffer is
                // released.
                Turn turn(self.lock);
                run(in.size(), [&] { self.crc.update(in.bytes()); });
            },
            py::arg("data"), "update($self, data)\n--\n\nAdds the bytes of `data` to the checksum.")
        .def_property_readonly(
            "value", [](PyCrc16 &self) { Turn turn(self.lock); return self.crc.value(); },
            "The checksum of everything given so far.")
        .def(
            "finish", [](PyCrc16 &self) { Turn turn(self.lock); return self.crc.value(); },
            "finish($self)\n--\n\nThe checksum of everything given so far (the object stays usable).")
        .def(
            "copy",
            [](PyCrc16 &self) {
                // Held while copying, so the copy never sees a checksum that another thread is
                // halfway through updating. The copy gets a fresh mutex of its own.
                Turn turn(self.lock);
                auto other = std::make_unique<PyCrc16>();
                other->crc = self.crc;
                return other;
            },
            "copy($self)\n--\n\nAn independent copy of this checksum.");

    py::class_<PyPacker>(m, "Packer",
                         "Packer()\n\nThe packer fed in pieces, like zlib.compressobj: the output of every\n"
                         "update() and of finish() joined is pack() of the input joined.  Holds\n"
                         "about 64 KiB of input.")
        .def(py::init<>(), "__init__(self)\n--\n\n")
        .def(
            "update",
            [](PyPacker &self, py::handle data) {
                Buffer in(data, "data");
                Turn turn(self.lock);
                self.out.clear();
                // Reads the input in place even if others may write to it, because the Packer
                // copies it into its window before it packs; the Unpacker needs stable() instead.
                run(in.size(), [&] { self.packer.update(in.bytes(), self.out); });
                return bytes_of(self.out);
            },
            py::arg("data"), "update($self, data)\n--\n\nPacks more input; returns the chunks now final (maybe b'').")
        .def(
            "finish",
            [](PyPacker &self) {
                Turn turn(self.lock);
                self.out.clear();
                // There is no input to measure here, so the worst case for a full window is given.
                // It is above kReleaseGilAbove, so the lock is released however little is held.
                run(zorvek::pack_bound(64 * 1024), [&] { self.packer.finish(self.out); });
                return bytes_of(self.out);
            },
            "finish($self)\n--\n\nThe last chunks.  The packer cannot be used afterwards.");

    py::class_<PyUnpacker>(m, "Unpacker",
                           "Unpacker(limit=None)\n\nThe validating unpacker fed in pieces of any size.  Raises\n"
                           "LimitExceededError once the output would pass `limit` bytes; offsets in\n"
                           "errors count from the start of the whole stream.  After an error it\n"
                           "cannot be used again.")
        .def(py::init([](py::handle limit) { return std::make_unique<PyUnpacker>(limit_of(limit)); }),
             py::arg("limit") = py::none(), "__init__(self, limit=None)\n--\n\n")
        .def(
            "update",
            [](PyUnpacker &self, py::handle data) {
                Buffer in(data, "data");
                Turn turn(self.lock);
                self.out.clear();
                // A changeable piece is copied whole, and without the interpreter lock, so memory
                // grows with the size of the piece; unpack() copies one block at a time instead.
                // What the unpacker checks is then also what it writes out.
                run(in.size(), [&] { self.unpacker.update(in.stable(), self.out); });
                return bytes_of(self.out);
            },
            py::arg("data"), "update($self, data)\n--\n\nUnpacks the complete chunks so far.")
        .def(
            "finish",
            [](PyUnpacker &self) {
                Turn turn(self.lock);
                self.unpacker.finish();
                // An empty result lets callers join the output of update() and finish() in the
                // same way as for the Packer.
                return py::bytes();
            },
            "finish($self)\n--\n\nEnds the stream: b'', or TruncatedStreamError if it stopped inside a chunk.")
        .def_property_readonly(
            "consumed", [](PyUnpacker &self) { Turn turn(self.lock); return self.unpacker.consumed(); },
            "Stream bytes read so far (complete chunks).")
        .def_property_readonly(
            "produced", [](PyUnpacker &self) { Turn turn(self.lock); return self.unpacker.produced(); },
            "Bytes unpacked so far.");

    py::class_<PyScrambler>(m, "Scrambler",
                            "Scrambler(method, key)\n\nA scrambler fed in pieces; `method` is 'xor', 'substitute' or\n"
                            "'transpose'.  The output of every update() and of finish() joined is\n"
                            "the one-call function of the input joined.  'transpose' holds back up\n"
                            "to 16 bytes of an unfinished block until more input or finish().")
        .def(py::init([](const std::string &method, py::handle key) {
                 // The method is checked before the key is read, so a wrong method name is
                 // reported first.
                 const Kind kind = kind_of(method);
                 return std::make_unique<PyScrambler>(kind, key_of(key));
             }),
             py::arg("method"), py::arg("key"), "__init__(self, method, key)\n--\n\n")
        .def(
            "update",
            [](PyScrambler &self, py::handle data) {
                Buffer in(data, "data");
                Turn turn(self.lock);
                // Everything that can come out is the held bytes plus the new ones: with 3 held
                // and 20 given, at most 23. held() is read after the Turn, so no other thread can
                // change it before update_into runs.
                Output out(in.size() + self.scrambler.held());
                const std::size_t n =
                    run(in.size(), [&] { return self.scrambler.update_into(in.bytes(), out.span()); });
                return out.take(n);
            },
            py::arg("data"), "update($self, data)\n--\n\nScrambles more input.")
        .def(
            "finish",
            [](PyScrambler &self) {
                Turn turn(self.lock);
                // Must be sized before finish_into empties the held bytes. With nothing held this
                // gives b''.
                Output out(self.scrambler.held());
                return out.take(self.scrambler.finish_into(out.span()));
            },
            "finish($self)\n--\n\nThe held bytes.  The scrambler cannot be used afterwards.")
        .def_property_readonly(
            "held", [](PyScrambler &self) { Turn turn(self.lock); return self.scrambler.held(); },
            "Bytes held back until more input or finish().");

    py::class_<PyEncoder>(m, "Encoder",
                          "Encoder()\n\nencode() fed in pieces: holds at most 2 bytes of an unfinished group.")
        .def(py::init<>(), "__init__(self)\n--\n\n")
        .def(
            "update",
            [](PyEncoder &self, py::handle data) {
                Buffer in(data, "data");
                Turn turn(self.lock);
                // Checked after the Turn, because another thread may call finish() while this one
                // waits.
                if (self.finished) finished_already("encoder");
                Output out(self.encoder.max_output(in.size()));
                const std::size_t n =
                    run(in.size(), [&] { return self.encoder.update_into(in.bytes(), out.span()); });
                return out.take(n);
            },
            py::arg("data"), "update($self, data)\n--\n\nEncodes the complete groups so far.")
        .def(
            "finish",
            [](PyEncoder &self) {
                Turn turn(self.lock);
                if (self.finished) finished_already("encoder");
                // Set before the last group is made, so the encoder stays finished even if a later
                // step throws.
                self.finished = true;
                // One group is the most that can be left: at most 2 bytes are held, and they
                // complete to 4 characters.
                Output out(4);
                return out.take(self.encoder.finish_into(out.span()));
            },
            "finish($self)\n--\n\nThe last group, completed with zero bytes (b'' if none is held).\n"
            "The encoder cannot be used afterwards.");

    // ---- uuencoded files
    m.def(
        "uuencode",
        [](py::handle data, py::handle name, py::handle mode) {
            // Name and mode become plain C++ values first, so the work given to run() touches no
            // Python objects.
            const std::string n = name_of(name);
            const unsigned md = mode_of(mode);
            Buffer in(data, "data");
            const std::string text = run(in.size(), [&] { return zorvek::uuencode(in.bytes(), n, md); });
            return bytes_of(text);
        },
        py::arg("data"), py::arg("name"), py::arg("mode") = 0644,
        "uuencode(data, name, mode=0o644)\n--\n\n"
        "The uuencoded file of `data`, as bytes, byte for byte what sharutils'\n"
        "uuencode and the zorvek tool write: 'begin MODE NAME', lines of 45\n"
        "bytes, '`', 'end'.  `name` (str or bytes) must be non-empty without\n"
        "NUL, CR or LF (MalformedUuError); `mode` is 0 to 0o7777, of which the\n"
        "permission bits are written.");
    m.def(
        "_uudecode",
        [](py::handle text) {
            Text t(text);
            // The string_view points into memory that `t` owns or holds, so `t` has to outlive the
            // call. `file` is separate, and is turned into Python objects only after the lock is
            // back.
            zorvek::uu_file file = run(t.view->size(), [&] {
                const zorvek::bytes b = t.view->stable();
                return zorvek::uudecode(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()));
            });
            return py::make_tuple(str_of_name(file.name), file.mode, bytes_of(file.data));
        },
        py::arg("text"));

    py::class_<PyUuEncoder>(m, "UuEncoder",
                            "UuEncoder(name, mode=0o644)\n\nuuencode() fed in pieces: the output of every update() and of\n"
                            "finish() joined is uuencode() of the input joined.")
        .def(py::init([](py::handle name, py::handle mode) {
                 // Converted in a separate statement so that the name is always checked before the
                 // mode; as two arguments of one call their order would not be fixed.
                 const std::string n = name_of(name);
                 return std::make_unique<PyUuEncoder>(n, mode_of(mode));
             }),
             py::arg("name"), py::arg("mode") = 0644, "__init__(self, name, mode=0o644)\n--\n\n")
        .def(
            "update",
            [](PyUuEncoder &self, py::handle data) {
                Buffer in(data, "data");
                Turn turn(self.lock);
                self.out.clear();
                run(in.size(), [&] { self.encoder.update(in.bytes(), self.out); });
                return bytes_of(self.out);
            },
            py::arg("data"), "update($self, data)\n--\n\nThe complete lines so far (the begin line first).")
        .def(
            "finish",
            [](PyUuEncoder &self) {
                Turn turn(self.lock);
                self.out.clear();
                // Runs with the interpreter lock held: at most one unfinished line and the closing
                // lines remain to be written.
                self.encoder.finish(self.out);
                return bytes_of(self.out);
            },
            "finish($self)\n--\n\nThe last line, '`' and 'end'.  The encoder cannot be used afterwards.");

    py::class_<PyUuDecoder>(m, "UuDecoder",
                            "UuDecoder()\n\nuudecode() fed in pieces of text cut anywhere: update() returns the\n"
                            "bytes decoded so far; name and mode are known once started is true.\n"
                            "finish() raises MalformedUuError if the file was not complete.")
        .def(py::init<>(), "__init__(self)\n--\n\n")
        .def(
            "update",
            [](PyUuDecoder &self, py::handle text) {
                // Encoding a str needs the interpreter lock, so it is done here and not inside
                // run(). Like a Buffer, it comes before the Turn.
                Text t(text);
                Turn turn(self.lock);
                self.out.clear();
                run(t.view->size(), [&] {
                    // The decoder gets bytes that cannot change under it: a bytearray is copied
                    // here, while bytes and an encoded str are read where they lie.
                    const zorvek::bytes b = t.view->stable();
                    self.decoder.update(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()),
                                        self.out);
                });
                return bytes_of(self.out);
            },
            py::arg("text"), "update($self, text)\n--\n\nDecodes the complete lines so far.")
        .def(
            "finish",
            [](PyUuDecoder &self) {
                Turn turn(self.lock);
                self.decoder.finish();
                return py::bytes();
            },
            "finish($self)\n--\n\nEnds the text: b'', or MalformedUuError if the file is incomplete.")
        .def_property_readonly(
            "started", [](PyUuDecoder &self) { Turn turn(self.lock); return self.decoder.started(); },
            "Whether the begin line has been read.")
        .def_property_readonly(
            "done", [](PyUuDecoder &self) { Turn turn(self.lock); return self.decoder.done(); },
            "Whether the end line has been read (later text is ignored).")
        .def_property_readonly(
            "name", [](PyUuDecoder &self) { Turn turn(self.lock); return str_of_name(self.decoder.name()); },
            "The name on the begin line ('' before it).")
        .def_property_readonly(
            "mode", [](PyUuDecoder &self) { Turn turn(self.lock); return self.decoder.mode(); },
            "The mode on the begin line (0 before it).");
}
