// SPDX-License-Identifier: MIT
// The calling convention of every export, checked on the machine code as
// hosts reach it: each name and ordinal is called with its arguments pushed
// by hand on a stack that is only 4-byte aligned, and the stack pointer is
// compared before and after.  stdcall means the callee removes exactly the
// argument bytes its decorated name states, so the pointer comes back as it
// was; a cdecl export, or a wrong size in a name, moves it.
#include "support/module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Calls `fn` with `count` 32-bit arguments, pushed right to left, with the
// stack pointer `misalign` bytes (4, 8 or 12) off a 16-byte boundary at the
// call.  Stores the change of the stack pointer across the call (0 when the
// callee removed its arguments) and returns EAX.
extern "C" std::uint32_t zt_raw_call(const void *fn, const std::uint32_t *args,
                                     std::uint32_t count, std::uint32_t misalign,
                                     std::int32_t *stack_change);

asm(R"(
    .text
    .globl _zt_raw_call
    .def _zt_raw_call; .scl 2; .type 32; .endef
_zt_raw_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %eax
    andl $-16, %eax
    subl $64, %eax
    addl 20(%ebp), %eax
    leal (%eax,%ecx,4), %esp
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *8(%ebp)
    movl %esp, %edx
    subl %edi, %edx
    movl 24(%ebp), %ecx
    movl %edx, (%ecx)
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

namespace {

namespace op = zt::op;

using zt::ExportRow;

std::uint32_t word(const void *p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// One harmless call of an operation: its arguments and the result it gives
// (compared in the bits the result type has).
struct Call {
    std::vector<std::uint32_t> args;
    std::uint32_t result;
    std::uint32_t result_mask = 0xFFFFFFFFu;
};

TEST(Stdcall, EveryExportRemovesItsArgumentsAndToleratesA4ByteAlignedStack) {
    std::uint8_t buffer[40] = "some bytes to scramble and restore";
    std::uint8_t packed[64];
    std::uint8_t out[64];
    std::uint8_t chars[4];
    std::uint8_t three[3];
    static const char key[] = "key";
    static const std::uint8_t digits[] = "123456789";
    static const std::uint8_t runs[] = "aaaaaaaabbbbbbbbc";  // 17 bytes

    const std::map<std::string, Call> calls = {
        {"EncryptXORBlock", {{word(buffer), 34, word(key)}, 0}},
        {"EncryptSubstitutionBlock", {{word(buffer), 34, word(key)}, 0}},
        {"EncryptTranspositionBlock", {{word(buffer), 34, word(key)}, 0}},
        {"CRCBlock", {{word(digits), 9}, 0xBB3D}},
        {"Binary3toASCII4", {{word("Cat"), word(chars)}, 0}},
        {"ASCII4toBinary3", {{word("0V%T"), word(three)}, 0}},
        // Two runs of 8 and a literal of 1: six bytes, result 5.
        {"Pack", {{word(runs), word(packed), 17, sizeof packed}, 5}},
        {"UnPack", {{word(out), word(packed), 6}, 0, 0xFFu}},
        {"GetVersionZORVEK", {{}, 321}},
        {"WEP", {{0x12345678u}, 1}},
    };

    const std::uint8_t original[40] = "some bytes to scramble and restore";
    const zt::Module &m = zt::Module::get();
    for (const ExportRow &r : zt::kExportRows) {
        auto it = calls.find(r.operation);
        ASSERT_NE(it, calls.end()) << "no call for " << r.operation;
        const Call &c = it->second;
        ASSERT_EQ(c.args.size() * 4, r.bytes) << r.name;
        for (const void *fn : {m.by_name(r.name), m.by_ordinal(r.ordinal)}) {
            ASSERT_NE(fn, nullptr) << r.name;
            for (std::uint32_t misalign : {4u, 8u, 12u}) {
                std::int32_t change = -1;
                const std::uint32_t got = zt_raw_call(fn, c.args.data(),
                    static_cast<std::uint32_t>(c.args.size()), misalign, &change);
                EXPECT_EQ(change, 0) << r.name << " (ordinal " << r.ordinal
                                     << ") left the stack moved by " << change;
                EXPECT_EQ(got & c.result_mask, c.result) << r.name;
            }
        }
    }
    // Each self-inverse scrambler ran an even number of times, so the buffer
    // is back; the encoders and the packer wrote what they should.
    EXPECT_EQ(std::memcmp(buffer, original, sizeof buffer), 0);
    EXPECT_EQ(std::memcmp(chars, "0V%T", 4), 0);
    EXPECT_EQ(std::memcmp(three, "Cat", 3), 0);
    EXPECT_EQ(std::memcmp(out, runs, 17), 0);
}

TEST(Stdcall, LongBuffersReachTheProcessorKernelsOnA4ByteAlignedStack) {
    // From 64 KiB on, the scramblers and the checksum run their SSSE3,
    // PCLMUL or AVX2 forms where the processor has them, whose code needs
    // the 16-byte stack the export sets up.
    constexpr std::uint32_t n = 256 * 1024 + 5;
    std::vector<std::uint8_t> data(n);
    for (std::uint32_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 131u + (i >> 9));
    static const char key[] = "a key";
    const zt::Module &m = zt::Module::get();
    for (const char *name : {"EncryptXORBlock", "EncryptSubstitutionBlock", "EncryptTranspositionBlock"}) {
        std::vector<std::uint8_t> expected = data;
        const auto fn = reinterpret_cast<op::EncryptXORBlock::pointer>(m.by_name(name));
        ASSERT_EQ(fn(expected.data(), static_cast<std::int32_t>(n), key), 0) << name;
        for (std::uint32_t misalign : {4u, 8u, 12u}) {
            std::vector<std::uint8_t> buffer = data;
            const std::uint32_t args[] = {word(buffer.data()), n, word(key)};
            std::int32_t change = -1;
            EXPECT_EQ(zt_raw_call(m.by_name(name), args, 3, misalign, &change), 0u) << name;
            EXPECT_EQ(change, 0) << name;
            EXPECT_TRUE(buffer == expected) << name << " misaligned by " << misalign;
        }
    }
    const std::uint32_t crc = zt::call<op::CRCBlock>(data.data(), static_cast<std::int32_t>(n));
    for (std::uint32_t misalign : {4u, 8u, 12u}) {
        const std::uint32_t args[] = {word(data.data()), n};
        std::int32_t change = -1;
        EXPECT_EQ(zt_raw_call(m.by_name("CRCBlock"), args, 2, misalign, &change), crc) << misalign;
        EXPECT_EQ(change, 0);
    }
}

}  // namespace
