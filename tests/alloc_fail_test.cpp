// The scramblers that take scratch memory, with the allocator refusing for
// real: this program replaces malloc for the whole process (the module's
// calls resolve to it), and refuses every request while `refuse` is set.
#include "support/module.h"
#include "zorvek32.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

extern "C" void *__libc_malloc(std::size_t);

namespace {
std::atomic<bool> refuse{false};
std::atomic<int> refused{0};
std::atomic<int> refuse_next{0};  // refuse only this many requests
}  // namespace

extern "C" void *malloc(std::size_t size) {
    if (refuse.load(std::memory_order_relaxed) ||
        (refuse_next.load(std::memory_order_relaxed) > 0 && refuse_next.fetch_sub(1) > 0)) {
        refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return __libc_malloc(size);
}

namespace {

template <typename F>
auto refusing(F &&f) {
    refused = 0;
    refuse = true;
    auto result = f();
    refuse = false;
    return result;
}

TEST(ScarceMemory, ScramblersReportOneAndLeaveTheBufferAsItWas) {
    const auto &api = zt::api();
    for (std::size_t n : {0u, 1u, 17u, 5000u}) {
        std::vector<uint8_t> buf(n + 1);
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7 + 1);
        const auto original = buf;
        const int32_t len = static_cast<int32_t>(n);
        EXPECT_EQ(refusing([&] { return api.EncryptSubstitutionBlock(buf.data(), len, "key"); }), 1) << n;
        EXPECT_EQ(refused.load(), 1);
        if (n > 0) {
            EXPECT_EQ(refusing([&] { return api.EncryptTranspositionBlock(buf.data(), len, "key"); }), 1) << n;
            EXPECT_EQ(refused.load(), 1);
        }
        EXPECT_EQ(buf, original) << n;
        // The repeating-key scrambler needs no memory and still works.
        EXPECT_EQ(refusing([&] { return api.EncryptXORBlock(buf.data(), len, "key"); }), 0);
        EXPECT_EQ(refused.load(), 0);
    }
    // With memory back, the same calls succeed.
    std::vector<uint8_t> buf(10, 1);
    EXPECT_EQ(api.EncryptSubstitutionBlock(buf.data(), 10, "key"), 0);
    EXPECT_EQ(api.EncryptTranspositionBlock(buf.data(), 10, "key"), 0);
}

}  // namespace

// The C++ interface reports a refused key stream as an error, never as done.
TEST(ScarceMemory, CppSubstitutionThrowsAndLeavesTheBufferAsItWas) {
    std::vector<uint8_t> buf(100, 3);
    const auto original = buf;
    zorvek::errc code{};
    refused = 0;
    refuse_next = 1;  // the key stream; the error itself may allocate
    try {
        zorvek::substitute(buf, "key");
    } catch (const zorvek::error &e) {
        code = e.code();
    }
    refuse_next = 0;
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(code, zorvek::errc::out_of_memory);
    EXPECT_EQ(buf, original);
    // Transposition needs no scratch memory here.
    EXPECT_EQ(refusing([&] { zorvek::transpose(buf, "key"); return refused.load(); }), 0);
}
