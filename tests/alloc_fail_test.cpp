// SPDX-License-Identifier: MIT
// The scramblers that take scratch memory, with the allocator refusing for
// real: every malloc the module makes is refused while `refuse` is set.  On
// Linux this program replaces malloc for the whole process (the module's
// calls resolve to it); on Windows it points the module's import of msvcrt's
// malloc at a function of its own.
#include "support/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "win32/import_patch.h"
#else
#include "zorvek32.hpp"
#endif

namespace {

namespace op = zt::op;
using zt::call;

std::atomic<bool> refuse{false};
std::atomic<int> refused{0};
std::atomic<int> refuse_next{0};  // refuse only this many requests

bool refusing_now() {
    if (!refuse.load(std::memory_order_relaxed) &&
        !(refuse_next.load(std::memory_order_relaxed) > 0 && refuse_next.fetch_sub(1) > 0))
        return false;
    refused.fetch_add(1, std::memory_order_relaxed);
    return true;
}
}  // namespace

#if defined(_WIN32)
namespace {
using Malloc = void *(__cdecl *)(std::size_t);
Malloc real_malloc = nullptr;

void *__cdecl module_malloc(std::size_t size) {
    return refusing_now() ? nullptr : real_malloc(size);
}

// Loads the module and takes over its malloc import, once.
bool take_over_malloc() {
    static const bool done = [] {
        zt::resolve_all();
        const std::string file = zt::Module::get().path();
        const std::string name = file.substr(file.find_last_of("/\\") + 1);
        real_malloc = reinterpret_cast<Malloc>(zt::win32::replace_import(
            name.c_str(), "msvcrt.dll", "malloc", reinterpret_cast<void *>(&module_malloc)));
        return real_malloc != nullptr;
    }();
    return done;
}
}  // namespace
#else
extern "C" void *__libc_malloc(std::size_t);

extern "C" void *malloc(std::size_t size) {
    return refusing_now() ? nullptr : __libc_malloc(size);
}

namespace {
bool take_over_malloc() { return true; }
}  // namespace
#endif

namespace {

template <typename F>
auto refusing(F &&f) {
    zt::resolve_all();  // the lookups allocate: all of them before malloc refuses
    refused = 0;
    refuse = true;
    auto result = f();
    refuse = false;
    return result;
}

TEST(ScarceMemory, ScramblersReportOneAndLeaveTheBufferAsItWas) {
    ASSERT_TRUE(take_over_malloc()) << "cannot intercept the module's malloc";
    for (std::size_t n : {0u, 1u, 17u, 5000u}) {
        std::vector<uint8_t> buf(n + 1);
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7 + 1);
        const auto original = buf;
        const int32_t len = static_cast<int32_t>(n);
        EXPECT_EQ(refusing([&] { return call<op::EncryptSubstitutionBlock>(buf.data(), len, "key"); }), 1) << n;
        EXPECT_EQ(refused.load(), 1);
        if (n > 0) {
            EXPECT_EQ(refusing([&] { return call<op::EncryptTranspositionBlock>(buf.data(), len, "key"); }), 1) << n;
            EXPECT_EQ(refused.load(), 1);
        }
        EXPECT_EQ(buf, original) << n;
        // The repeating-key scrambler needs no memory and still works.
        EXPECT_EQ(refusing([&] { return call<op::EncryptXORBlock>(buf.data(), len, "key"); }), 0);
        EXPECT_EQ(refused.load(), 0);
    }
    // With memory back, the same calls succeed.
    std::vector<uint8_t> buf(10, 1);
    EXPECT_EQ(call<op::EncryptSubstitutionBlock>(buf.data(), 10, "key"), 0);
    EXPECT_EQ(call<op::EncryptTranspositionBlock>(buf.data(), 10, "key"), 0);
}

}  // namespace

#if !defined(_WIN32)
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

// Every other C++ call that needs memory says so when it cannot have it: it
// throws zorvek::error (out_of_memory) or std::bad_alloc, never returns a
// result.  Each call runs twice: with every request refused, and with only
// its first request refused (so that a refusal swallowed inside the call and
// followed by requests that succeed shows too).
TEST(ScarceMemory, CppCallsThatNeedMemoryThrow) {
    using Bytes = std::vector<uint8_t>;
    Bytes data(3000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7 < 3 ? 'a' : i);
    const Bytes packed = zorvek::pack(data), encoded = zorvek::encode(data);
    const std::string uu = zorvek::uuencode(data, "n");
    const Bytes uu_text(uu.begin(), uu.end());
    static constexpr auto text = [](const Bytes &in) {
        return std::string_view(reinterpret_cast<const char *>(in.data()), in.size());
    };
    struct Call {
        const char *name;
        const Bytes &input;
        void (*run)(const Bytes &);
    };
    const Call calls[] = {
        {"pack", data, [](const Bytes &in) { (void)zorvek::pack(in); }},
        {"unpack", packed, [](const Bytes &in) { (void)zorvek::unpack(in); }},
        {"encode", data, [](const Bytes &in) { (void)zorvek::encode(in); }},
        {"decode", encoded, [](const Bytes &in) { (void)zorvek::decode(in); }},
        {"decode_strict", encoded, [](const Bytes &in) { (void)zorvek::decode_strict(in); }},
        {"pack on threads", data, [](const Bytes &in) { (void)zorvek::pack(in, 4u); }},
        {"Scrambler xor", data, [](const Bytes &) { zorvek::Scrambler s(zorvek::method::xor_key, "key"); }},
        {"Scrambler substitution", data,
         [](const Bytes &) { zorvek::Scrambler s(zorvek::method::substitute, "key"); }},
        {"Packer", data, [](const Bytes &in) {
             zorvek::Packer p;
             Bytes out;
             p.update(in, out);
             p.finish(out);
         }},
        {"Unpacker", packed, [](const Bytes &in) {
             zorvek::Unpacker u;
             Bytes out;
             u.update(in, out);
             u.finish();
         }},
        {"uuencode", data, [](const Bytes &in) { (void)zorvek::uuencode(in, "n"); }},
        {"uudecode", uu_text, [](const Bytes &in) { (void)zorvek::uudecode(text(in)); }},
        {"UuEncoder", data, [](const Bytes &in) {
             zorvek::UuEncoder e("n");
             std::string out;
             e.update(in, out);
             e.finish(out);
         }},
        {"UuDecoder", uu_text, [](const Bytes &in) {
             zorvek::UuDecoder d;
             Bytes out;
             d.update(text(in), out);
             d.finish();
         }},
    };
    for (const Call &call : calls)
        for (bool all : {true, false}) {
            bool threw = false;
            refused = 0;
            if (all) refuse = true;
            else refuse_next = 1;
            try {
                call.run(call.input);
            } catch (const std::bad_alloc &) {
                threw = true;
            } catch (const zorvek::error &e) {
                threw = e.code() == zorvek::errc::out_of_memory;
            }
            refuse = false;
            refuse_next = 0;
            EXPECT_TRUE(threw) << call.name << (all ? ", every request refused" : ", the first refused");
            EXPECT_GE(refused.load(), 1) << call.name;
        }
}

// Packing into the caller's output on several threads needs no memory of
// the allocator's to be right: where no thread can be started, this thread
// packs every segment itself.
TEST(ScarceMemory, CppPackOnThreadsStillPacksWithoutThreads) {
    using Bytes = std::vector<uint8_t>;
    Bytes in(3 << 20);
    std::mt19937 rng(5);
    for (auto &b : in) b = static_cast<std::uint8_t>(rng() % 4);  // equal pairs, so cut points, everywhere
    Bytes expected(zorvek::pack_bound(in.size())), out(expected.size());
    expected.resize(zorvek::pack(in, expected));
    const std::size_t n = refusing([&] { return zorvek::pack(in, out, 8); });
    EXPECT_GE(refused.load(), 1);
    out.resize(n);
    EXPECT_EQ(out, expected);
}

// A refused allocation ends an incremental object like any other throw:
// every further call says errc::bad_state.
TEST(ScarceMemory, CppIncrementalObjectsEndAtARefusedAllocation) {
    using Bytes = std::vector<uint8_t>;
    const Bytes data(300, 'a');
    const Bytes packed = zorvek::pack(data);
    zorvek::Scrambler scrambler(zorvek::method::substitute, "key");
    zorvek::Encoder encoder;
    zorvek::Packer packer;
    zorvek::Unpacker unpacker;
    struct Row {
        const char *name;
        std::function<void(Bytes &)> update, finish;
    };
    const Row rows[] = {
        {"Scrambler", [&](Bytes &out) { scrambler.update(data, out); },
         [&](Bytes &out) { scrambler.finish(out); }},
        {"Encoder", [&](Bytes &out) { encoder.update(data, out); }, [&](Bytes &out) { encoder.finish(out); }},
        {"Packer", [&](Bytes &out) { packer.update(data, out); }, [&](Bytes &out) { packer.finish(out); }},
        {"Unpacker", [&](Bytes &out) { unpacker.update(packed, out); }, [&](Bytes &) { unpacker.finish(); }},
    };
    const auto code_of = [](const std::function<void(Bytes &)> &call) {
        Bytes out;
        try {
            call(out);
        } catch (const zorvek::error &e) {
            return e.code();
        }
        return zorvek::errc{};
    };
    for (const Row &row : rows) {
        Bytes out;
        bool refused_alloc = false;
        refused = 0;
        refuse_next = 1;
        try {
            row.update(out);
        } catch (const std::bad_alloc &) {
            refused_alloc = true;
        }
        refuse_next = 0;
        ASSERT_TRUE(refused_alloc) << row.name;
        EXPECT_EQ(code_of(row.update), zorvek::errc::bad_state) << row.name;
        EXPECT_EQ(code_of(row.finish), zorvek::errc::bad_state) << row.name;
    }
}
#endif
