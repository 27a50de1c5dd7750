// SPDX-License-Identifier: MIT
// Choosing processor-specific kernels without any state of our own.
//
// On x86 Linux with glibc (ELF with GNU indirect functions) the dynamic
// loader picks a kernel once, when it resolves the symbol: ZV_IFUNC is set
// and each dispatched kernel has a resolver.  Elsewhere (the 32-bit Windows
// DLL) the kernel asks the processor with cpuid at the call.  cpuid is slow in virtual
// machines (about a microsecond), so there the question is asked only for
// buffers long enough to hide it: kCpuCheckMin bytes and more.
#ifndef ZORVEK32_SRC_X86_CPU_H
#define ZORVEK32_SRC_X86_CPU_H

#include <cstddef>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZV_X86 1
#include <cpuid.h>
#else
#define ZV_X86 0
#endif

#if ZV_X86 && defined(__ELF__) && defined(__linux__) && defined(__GLIBC__)
#define ZV_IFUNC 1
#else
#define ZV_IFUNC 0
#endif

// Resolvers run before the sanitizers' run time is set up, and before the
// coverage counters of a fuzzing build (clang's -fsanitize=fuzzer) exist.
// ThreadSanitizer instruments the entry and exit of functions it is told
// not to check; clang's disable_sanitizer_instrumentation leaves them alone.
#if defined(__clang__) && defined(__has_attribute) && __has_attribute(disable_sanitizer_instrumentation)
#define ZV_NO_SANITIZE \
    __attribute__((disable_sanitizer_instrumentation, no_sanitize("address", "thread", "undefined", "coverage")))
#elif defined(__clang__)
#define ZV_NO_SANITIZE __attribute__((no_sanitize("address", "thread", "undefined", "coverage")))
#elif defined(__GNUC__)
#define ZV_NO_SANITIZE __attribute__((no_sanitize("address", "undefined")))
#else
#define ZV_NO_SANITIZE
#endif

namespace zorvek::cpu {

inline constexpr std::size_t kCpuCheckMin = 64 * 1024;

// The highest cpuid leaf, 0 where there is no cpuid.  The resolvers must
// not call any function a sanitizer or a fuzzing build instruments, so these
// use the cpuid macros, not the <cpuid.h> functions, which such a build will
// not inline into an uninstrumented caller.
ZV_NO_SANITIZE inline unsigned max_leaf() noexcept {
#if ZV_X86 && defined(__i386__)
    return __get_cpuid_max(0, nullptr);  // also asks whether there is cpuid at all
#elif ZV_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    return a;
#else
    return 0;
#endif
}

// cpuid leaf 1: ecx and edx feature bits, or zeros where there is no cpuid.
// No member initializers: a constructor would be such a function.
struct Leaf1 {
    unsigned ecx, edx;
};

ZV_NO_SANITIZE inline Leaf1 leaf1() noexcept {
    Leaf1 r{0, 0};
#if ZV_X86
    if (max_leaf() >= 1) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid(1, a, b, c, d);
        r.ecx = c;
        r.edx = d;
    }
#endif
    return r;
}

// cpuid leaf 7, subleaf 0: ebx and ecx, or zeros where there is none.
struct Leaf7 {
    unsigned ebx, ecx;
};

ZV_NO_SANITIZE inline Leaf7 leaf7() noexcept {
    Leaf7 r{0, 0};
#if ZV_X86
    if (max_leaf() >= 7) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(7, 0, a, b, c, d);
        r.ebx = b;
        r.ecx = c;
    }
#endif
    return r;
}

// Carry-less multiply with SSE4.1 (and so SSE2).
ZV_NO_SANITIZE inline bool has_clmul() noexcept {
#if ZV_X86
    const Leaf1 f = leaf1();
    return (f.ecx & bit_PCLMUL) && (f.ecx & bit_SSE4_1) && (f.edx & bit_SSE2);
#else
    return false;
#endif
}

// Byte shuffles (SSSE3, and so SSE2).
ZV_NO_SANITIZE inline bool has_ssse3() noexcept {
#if ZV_X86
    const Leaf1 f = leaf1();
    return (f.ecx & bit_SSSE3) && (f.edx & bit_SSE2);
#else
    return false;
#endif
}

// 256-bit integer vectors (AVX2), with the OS saving the vector registers.
ZV_NO_SANITIZE inline bool has_avx2() noexcept {
#if ZV_X86
    const Leaf1 f = leaf1();
    if (!(f.ecx & bit_OSXSAVE) || !(f.ecx & bit_AVX)) return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0x6u) != 0x6u) return false;  // XMM and YMM state
    return (leaf7().ebx & bit_AVX2) != 0;
#else
    return false;
#endif
}

// Carry-less multiply on 256-bit vectors (VPCLMULQDQ with AVX2).
ZV_NO_SANITIZE inline bool has_vpclmul() noexcept {
#if ZV_X86
    if (!has_avx2() || !has_clmul()) return false;
    return (leaf7().ecx & bit_VPCLMULQDQ) != 0;
#else
    return false;
#endif
}

}  // namespace zorvek::cpu

#endif
