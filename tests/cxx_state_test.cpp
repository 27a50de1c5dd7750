// SPDX-License-Identifier: MIT
// The state rule of the C++ incremental objects: an object ends with its
// first finish, or with the first call that throws, and from then on every
// update and finish, in each of its forms, throws errc::bad_state and
// writes nothing.  One table per class lists the ways an object can end;
// each row ends a new object that way and then tries every further call.
// (Ending by a refused allocation is in alloc_fail_test.cpp.)
#include "zorvek32.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zorvek::errc;

// The code of the zorvek::error `f` throws; nullopt if it returns.  Any
// other exception fails the test.
template <typename F>
std::optional<errc> code_of(F &&f) {
    try {
        f();
    } catch (const zorvek::error &e) {
        return e.code();
    } catch (...) {
        ADD_FAILURE() << "an exception other than zorvek::error";
        return errc{};
    }
    return std::nullopt;
}

const Bytes kData = {'a', 'a', 'a', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

// Every further call of an ended object throws bad_state and leaves what
// it was given to write to as it was, and the object stays ended.
template <typename T>
void expect_ended(T &object, const std::string &row) {
    SCOPED_TRACE(row);
    const Bytes before = {0xEE, 0xEE, 0xEE};
    std::array<std::uint8_t, 64> room;
    room.fill(0xEE);
    const auto room_untouched = [&] {
        for (std::uint8_t b : room) ASSERT_EQ(b, 0xEE);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const zorvek::bytes in : {zorvek::bytes(kData), zorvek::bytes()}) {
            Bytes out = before;
            EXPECT_EQ(code_of([&] { object.update(in, out); }), errc::bad_state);
            EXPECT_EQ(out, before);
            if constexpr (requires { object.update_into(in, zorvek::mutable_bytes(room)); }) {
                EXPECT_EQ(code_of([&] { object.update_into(in, room); }), errc::bad_state);
                room_untouched();
            }
        }
        if constexpr (requires(Bytes &out) { object.finish(out); }) {
            Bytes out = before;
            EXPECT_EQ(code_of([&] { object.finish(out); }), errc::bad_state);
            EXPECT_EQ(out, before);
        } else {
            EXPECT_EQ(code_of([&] { object.finish(); }), errc::bad_state);
        }
        if constexpr (requires { object.finish_into(zorvek::mutable_bytes(room)); }) {
            EXPECT_EQ(code_of([&] { object.finish_into(room); }), errc::bad_state);
            room_untouched();
        }
    }
}

template <typename T>
struct Ending {
    const char *name;
    std::function<T()> make;
    std::function<void(T &)> end;
    std::optional<errc> throws;  // what ending it this way throws, if anything
};

template <typename T>
void check_endings(const std::vector<Ending<T>> &rows) {
    for (const Ending<T> &row : rows) {
        T object = row.make();
        EXPECT_EQ(code_of([&] { row.end(object); }), row.throws) << row.name;
        expect_ended(object, row.name);
    }
}

Bytes sink;  // output of the calls that end an object
std::array<std::uint8_t, 64> room;

TEST(CppIncrementalState, ScramblerEndsAtFinishAndAtAnyThrow) {
    using zorvek::Scrambler, zorvek::method;
    const auto xor_key = [] { return Scrambler(method::xor_key, "ab"); };
    const auto substitution = [] { return Scrambler(method::substitute, "key"); };
    const auto pairs = [] { return Scrambler(method::transpose, ""); };  // blocks of 2
    const std::vector<Ending<Scrambler>> rows = {
        {"finish, nothing fed", xor_key, [](Scrambler &s) { s.finish(sink); }, {}},
        {"finish after update", substitution,
         [](Scrambler &s) {
             s.update(kData, sink);
             s.finish(sink);
         },
         {}},
        {"finish with a held byte", pairs,
         [](Scrambler &s) {
             s.update(zorvek::bytes(kData).first(3), sink);
             s.finish(sink);
         },
         {}},
        {"finish_into with a held byte", pairs,
         [](Scrambler &s) {
             s.update(zorvek::bytes(kData).first(1), sink);
             s.finish_into(room);
         },
         {}},
        {"update_into, output too small (xor)", xor_key,
         [](Scrambler &s) { s.update_into(kData, zorvek::mutable_bytes(room).first(2)); },
         errc::output_too_small},
        {"update_into, output too small (transposition)", pairs,
         [](Scrambler &s) { s.update_into(zorvek::bytes(kData).first(3), zorvek::mutable_bytes(room).first(1)); },
         errc::output_too_small},
        {"finish_into, no room for the held byte", pairs,
         [](Scrambler &s) {
             s.update(zorvek::bytes(kData).first(1), sink);
             s.finish_into({});
         },
         errc::output_too_small},
    };
    check_endings(rows);
}

TEST(CppIncrementalState, EncoderEndsAtFinishAndAtAnyThrow) {
    using zorvek::Encoder;
    const auto make = [] { return Encoder(); };
    const auto fed = [](std::size_t n) {
        return [n] {
            Encoder e;
            e.update(zorvek::bytes(kData).first(n), sink);
            return e;
        };
    };
    const std::vector<Ending<Encoder>> rows = {
        {"finish, nothing fed", make, [](Encoder &e) { e.finish(sink); }, {}},
        {"finish, whole groups", fed(3), [](Encoder &e) { e.finish(sink); }, {}},
        {"finish, one byte held", fed(4), [](Encoder &e) { e.finish(sink); }, {}},
        {"finish_into, nothing held", fed(6), [](Encoder &e) { e.finish_into(room); }, {}},
        {"finish_into, two bytes held", fed(2), [](Encoder &e) { e.finish_into(room); }, {}},
        {"update_into, output too small", make,
         [](Encoder &e) { e.update_into(zorvek::bytes(kData).first(3), zorvek::mutable_bytes(room).first(3)); },
         errc::output_too_small},
        {"update_into, too small for the held bytes' group", fed(2),
         [](Encoder &e) { e.update_into(zorvek::bytes(kData).first(1), {}); }, errc::output_too_small},
        {"finish_into, no room for the last group", fed(1),
         [](Encoder &e) { e.finish_into(zorvek::mutable_bytes(room).first(3)); }, errc::output_too_small},
    };
    check_endings(rows);
}

TEST(CppIncrementalState, PackerEndsAtFinish) {
    using zorvek::Packer;
    const auto make = [] { return Packer(); };
    const std::vector<Ending<Packer>> rows = {
        {"finish, nothing fed", make, [](Packer &p) { p.finish(sink); }, {}},
        {"finish after update", make,
         [](Packer &p) {
             p.update(kData, sink);
             p.finish(sink);
         },
         {}},
    };
    check_endings(rows);
}

TEST(CppIncrementalState, UnpackerEndsAtFinishAndAtAnyThrow) {
    using zorvek::Unpacker;
    const Bytes runs = {0x83, 'A', 0x83, 'B'};  // AAABBB
    const auto make = [] { return Unpacker(); };
    const std::vector<Ending<Unpacker>> rows = {
        {"finish, nothing fed", make, [](Unpacker &u) { u.finish(); }, {}},
        {"finish after a whole stream", make,
         [&](Unpacker &u) {
             u.update(runs, sink);
             u.finish();
         },
         {}},
        {"finish inside a chunk", make,
         [&](Unpacker &u) {
             u.update(zorvek::bytes(runs).first(3), sink);
             u.finish();
         },
         errc::truncated_stream},
        {"update beyond the limit", [] { return Unpacker(4); },
         [&](Unpacker &u) { u.update(runs, sink); }, errc::limit_exceeded},
    };
    check_endings(rows);
}

// Crc16 has no end: reading the value changes nothing and the checksum goes
// on; reset() starts over.
TEST(CppIncrementalState, Crc16GoesOnAfterEveryValue) {
    const zorvek::bytes all(kData);
    for (std::size_t split = 0; split <= all.size(); ++split) {
        zorvek::Crc16 crc;
        crc.update(all.first(split));
        EXPECT_EQ(crc.value(), zorvek::crc16(all.first(split)));
        crc.update(all.subspan(split));
        EXPECT_EQ(crc.value(), zorvek::crc16(all)) << split;
        crc.reset();
        EXPECT_EQ(crc.update(all.subspan(split)).value(), zorvek::crc16(all.subspan(split)));
    }
}

}  // namespace
