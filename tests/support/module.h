// SPDX-License-Identifier: MIT
// Loads the zorvek32 module at run time, the way host programs do, and
// resolves its exports by plain name, by decorated name or by ordinal.  On
// Windows that is LoadLibrary/GetProcAddress; on Linux dlopen/dlsym for the
// plain names and the module's own lookup for the rest.
#ifndef ZORVEK32_TESTS_MODULE_H
#define ZORVEK32_TESTS_MODULE_H

#include "zorvek32.h"

#include <algorithm>
#include <cstddef>
#include <string>

#if !defined(_WIN32)
// The exit stub has no declaration in the Linux header, which exports it
// only through the module's own lookup; its type, for the loader.
extern "C" int32_t WEP(int32_t parameter);
#endif

namespace zt {

enum class Route { Plain, Decorated, Ordinal };

// One row of the module's export table (src/module/exports.inc).
struct ExportRow {
    unsigned ordinal;
    const char *name;
    const char *operation;
    unsigned bytes;
};

#define ZORVEK_EXPORT(ordinal, name, operation, bytes) {ordinal, name, #operation, bytes},
inline constexpr ExportRow kExportRows[] = {
#include "exports.inc"
};
#undef ZORVEK_EXPORT

// The loaded module (loaded once, on first use; aborts the test run when it
// cannot be loaded).
class Module {
public:
    static Module &get();
    // The export `name` as the platform's loader resolves it (nullptr if absent).
    void *by_loader(const char *name) const;
    // Any name of the export table, plain or decorated.
    void *by_name(const char *name) const;
    void *by_ordinal(unsigned ordinal) const;
    const std::string &path() const { return path_; }

private:
    Module();
    void *handle_ = nullptr;
    std::string path_;
};

// The name of an operation, as a template argument.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

void *resolve_export(const char *operation, unsigned bytes);

// An operation of the module: the exact type of its entry point, its plain
// name and its argument bytes.
template <typename Fn, Name Operation, unsigned Bytes>
struct Export {
    using pointer = Fn;
    static constexpr const char *name = Operation.text;
    // The entry point, resolved once through the plain name (WEP, which has
    // none, through its decorated one).
    static Fn get() {
        static const Fn fn = reinterpret_cast<Fn>(resolve_export(name, Bytes));
        return fn;
    }
};

// zt::op::EncryptXORBlock and so on: one type per operation of the export
// table.  The plain and the decorated row of an operation name the same type.
namespace op {
#define ZORVEK_EXPORT(ordinal, name, operation, bytes) \
    using operation = Export<decltype(&::operation), #operation, bytes>;
#include "exports.inc"
#undef ZORVEK_EXPORT
}  // namespace op

// The entry point of operation Op (one of zt::op), and a call through it.
template <typename Op>
typename Op::pointer fn() {
    return Op::get();
}
template <typename Op, typename... Args>
auto call(Args... args) {
    return Op::get()(args...);
}

// Resolves every operation now (aborts when the module lacks one).
void resolve_all();

}  // namespace zt

#endif
