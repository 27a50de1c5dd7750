// SPDX-License-Identifier: MIT
// Choosing processor-specific kernels without any state of our own.
//
// The processor's features are read in one place (a Features value, one bit
// per instruction set), and each dispatched kernel has one selector that maps
// a Features value to the form that runs (src/dispatch.h).  Where the
// features come from depends on the platform:
//  - x86 Linux with glibc (ELF with GNU indirect functions): the dynamic
//    loader calls each kernel's resolver once, when it binds the symbol; the
//    resolver reads the features with cpuid (read_features) and asks the
//    selector.  ZV_IFUNC is set.
//  - elsewhere (the 32-bit Windows DLL): each call asks the selector with
//    the processor model of the language runtime (runtime_features: GCC's
//    __builtin_cpu_supports, whose data libgcc's own constructor fills when
//    the runtime starts, at load).  That is a load and a test, no cpuid.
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

// One bit per instruction set a kernel form may need.  kAvx2 includes the
// operating system's saving of the 256-bit registers.
inline constexpr unsigned kSse2 = 1u << 0;
inline constexpr unsigned kSsse3 = 1u << 1;
inline constexpr unsigned kSse41 = 1u << 2;
inline constexpr unsigned kPclmul = 1u << 3;
inline constexpr unsigned kAvx2 = 1u << 4;
inline constexpr unsigned kVpclmul = 1u << 5;

// A processor's features.  No member initializers or member functions: the
// resolvers must call nothing a sanitizer could instrument.
struct Features {
    unsigned bits;
};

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

// The features, read from the processor itself: cpuid leaves 1 and 7 and,
// for AVX2, the register state the operating system saves (xgetbv).  For
// the resolvers; callable before anything else of the process has started.
ZV_NO_SANITIZE inline Features read_features() noexcept {
    Features f{0};
#if ZV_X86
    const unsigned top = max_leaf();
    if (top < 1) return f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (d & bit_SSE2) f.bits |= kSse2;
    if (c & bit_SSSE3) f.bits |= kSsse3;
    if (c & bit_SSE4_1) f.bits |= kSse41;
    if (c & bit_PCLMUL) f.bits |= kPclmul;
    bool ymm = false;
    if ((c & bit_OSXSAVE) && (c & bit_AVX)) {
        unsigned xcr0_lo = 0, xcr0_hi = 0;
        __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
        ymm = (xcr0_lo & 0x6u) == 0x6u;  // XMM and YMM state
    }
    if (top >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        if (ymm && (b & bit_AVX2)) f.bits |= kAvx2;
        if (ymm && (c & bit_VPCLMULQDQ)) f.bits |= kVpclmul;
    }
#endif
    return f;
}

// The features from the language runtime's processor model, filled once by
// the runtime at start-up (libgcc's constructor; compiler-rt's with clang).
// For the calls where there is no ifunc: no cpuid, nothing of our own kept.
inline Features runtime_features() noexcept {
    Features f{0};
#if ZV_X86
    if (__builtin_cpu_supports("sse2")) f.bits |= kSse2;
    if (__builtin_cpu_supports("ssse3")) f.bits |= kSsse3;
    if (__builtin_cpu_supports("sse4.1")) f.bits |= kSse41;
    if (__builtin_cpu_supports("pclmul")) f.bits |= kPclmul;
    if (__builtin_cpu_supports("avx2")) f.bits |= kAvx2;
    if (__builtin_cpu_supports("vpclmulqdq")) f.bits |= kVpclmul;
#endif
    return f;
}

// The features a call of `length` bytes dispatches on, where there is no
// ifunc: none below `from` bytes, the size where the kernel's fast forms
// start to win (asking costs a few loads and tests, so for most kernels
// that is 0; measured under Wine).
inline Features call_features(std::size_t length, std::size_t from = 0) noexcept {
    return length >= from ? runtime_features() : Features{0};
}

}  // namespace zorvek::cpu

#endif
