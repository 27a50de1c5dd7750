// SPDX-License-Identifier: MIT
#include "guarded.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zt {

namespace {

std::size_t page_size() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "guarded buffer: %s failed\n", what);
    std::abort();
}

// `at` must lie on a page boundary, since protection applies to whole pages. Both callers pass
// `base_ + page_` and a length in whole pages.
void set_access(void *at, std::size_t bytes, bool writable) {
#if defined(_WIN32)
    DWORD old;
    if (!VirtualProtect(at, bytes, writable ? PAGE_READWRITE : PAGE_READONLY, &old))
        fail("VirtualProtect");
#else
    if (mprotect(at, bytes, writable ? PROT_READ | PROT_WRITE : PROT_READ) != 0)
        fail("mprotect");
#endif
}

}  // namespace

// Rounds the usable body up to whole pages: with 4096-byte pages, size 10 gives a body of 4096 and
// a mapping of 12288. Size 0 gives no body, just two adjoining guard pages, with `data_` at the
// start of the second.
Guarded::Guarded(std::size_t size, Align align) : page_(page_size()), size_(size) {
    const std::size_t body = (size + page_ - 1) / page_ * page_;
    mapped_ = body + 2 * page_;
    // Reserve guard, body, guard with no access; then open the body.
#if defined(_WIN32)
    base_ = static_cast<std::uint8_t *>(
        VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    if (base_ == nullptr) fail("VirtualAlloc");
#else
    void *p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fail("mmap");
    base_ = static_cast<std::uint8_t *>(p);
#endif
    if (body != 0) set_access(base_ + page_, body, true);
    // For End, size 10 in a 4096-byte body starts at offset 4086, so the byte after the last one
    // is in the upper guard page. The pointer can therefore have any alignment.
    data_ = align == Align::End ? base_ + page_ + body - size : base_ + page_;
}

Guarded::Guarded(std::span<const std::uint8_t> bytes, Align align, Access access)
    : Guarded(bytes.size(), align) {
    // The copy has to come before the protection, which would make it fault. An empty span may
    // hold a null pointer, which memcpy must not receive.
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    if (access == Access::ReadOnly) protect_read_only();
}

Guarded guarded_key(const std::string &key, Guarded::Align align) {
    const auto *text = reinterpret_cast<const std::uint8_t *>(key.c_str());
    // The extra byte takes in the terminator that c_str() guarantees, so a 3-character key
    // occupies 4 bytes.
    return Guarded({text, key.size() + 1}, align, Guarded::Access::ReadOnly);
}

Guarded::~Guarded() {
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and the base address that VirtualAlloc returned.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
}

void Guarded::protect_read_only() {
    const std::size_t body = mapped_ - 2 * page_;
    if (body != 0) set_access(base_ + page_, body, false);
}

}  // namespace zt
