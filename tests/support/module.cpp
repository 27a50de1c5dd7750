// SPDX-License-Identifier: MIT
#include "module.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef ZORVEK_MODULE_PATH
#error "ZORVEK_MODULE_PATH must name the module under test"
#endif

namespace zt {

Module::Module() {
    // ZORVEK_MODULE overrides the built-in path, so the same tests can be
    // pointed at an installed copy of the module.
    const char *env = std::getenv("ZORVEK_MODULE");
    // A variable that is set but empty counts as unset.
    path_ = env && *env ? env : ZORVEK_MODULE_PATH;
#if defined(_WIN32)
    handle_ = reinterpret_cast<void *>(LoadLibraryA(path_.c_str()));
#else
    // RTLD_NOW makes unresolved function references fail here rather than at a first call inside
    // some test. RTLD_LOCAL keeps the module's symbols from satisfying references in libraries
    // loaded later.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle_ == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", path_.c_str());
        std::abort();
    }
}

Module &Module::get() {
    // Initialisation of a local static is thread-safe, so concurrent first callers still load the
    // module once.
    static Module module;
    return module;
}

void *Module::by_loader(const char *name) const {
#if defined(_WIN32)
    return reinterpret_cast<void *>(
        GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

void *Module::by_name(const char *name) const {
#if defined(_WIN32)
    return by_loader(name);
#else
    using Lookup = void *(*)(const char *);
    auto lookup = reinterpret_cast<Lookup>(by_loader("zorvek32_export_by_name"));
    // A module without the lookup export gives nullptr, the same result as an unknown name, so the
    // caller handles both alike.
    return lookup ? lookup(name) : nullptr;
#endif
}

void *Module::by_ordinal(unsigned ordinal) const {
#if defined(_WIN32)
    // GetProcAddress takes an ordinal in the low word of the name pointer, with the high bits
    // zero.
    return reinterpret_cast<void *>(GetProcAddress(
        static_cast<HMODULE>(handle_),
        reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
#else
    using Lookup = void *(*)(uint32_t);
    auto lookup = reinterpret_cast<Lookup>(by_loader("zorvek32_export_by_ordinal"));
    return lookup ? lookup(ordinal) : nullptr;
#endif
}

// Tries the loader first, then the module's lookup with the plain name, then with the decorated
// one: "WEP" with 4 bytes becomes "_WEP@4". It never returns null, so callers can cast and call
// the result unchecked.
void *resolve_export(const char *operation, unsigned bytes) {
    const Module &m = Module::get();
    void *p = m.by_loader(operation);
    if (p == nullptr) p = m.by_name(operation);
    if (p == nullptr) {
        std::string decorated = "_";
        decorated.append(operation).append("@").append(std::to_string(bytes));
        p = m.by_name(decorated.c_str());
    }
    if (p == nullptr) {
        std::fprintf(stderr, "module lacks %s\n", operation);
        std::abort();
    }
    return p;
}

void resolve_all() {
// Each table row becomes one fn call, which fills that operation's cached pointer. A second row
// for the same operation just reads the cache.
#define ZORVEK_EXPORT(ordinal, name, operation, bytes) (void)fn<op::operation>();
#include "exports.inc"
#undef ZORVEK_EXPORT
}

}  // namespace zt
