// SPDX-License-Identifier: MIT
// zorvek demo: every operation on a built-in sample, with sizes, ratios and
// checksums, and a check that each round trip gives the sample back.
#include "commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text, long runs and every byte value: something for each operation to do.
Bytes make_sample() {
    const std::string text =
        "zorvek32 demonstration sample.  The quick brown fox jumps over the lazy dog.\n";
    Bytes s(text.begin(), text.end());
    s.insert(s.end(), 300, '=');
    s.push_back('\n');
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<std::uint8_t>(i));
    s.insert(s.end(), 1000, 0);
    for (int i = 0; i < 8; ++i) s.insert(s.end(), text.begin(), text.end());
    return s;
}

struct Report {
    int failures = 0;
    void line(const char *operation, std::size_t in, std::size_t out, std::uint16_t crc, bool ok) {
        std::printf("%-22s %6zu -> %6zu bytes  %6.1f%%  crc %04x  round trip %s\n", operation, in, out,
                    in ? 100.0 * static_cast<double>(out) / static_cast<double>(in) : 0.0,
                    static_cast<unsigned>(crc), ok ? "ok" : "FAILED");
        failures += !ok;
    }
};

}  // namespace

int demo() {
    const Bytes sample = make_sample();
    const std::string key = "demo key";
    Report report;
    std::printf("zorvek32 module version %d\n", zorvek::version());
    std::printf("sample: %zu bytes, CRC-16/ARC %04x\n\n", sample.size(),
                static_cast<unsigned>(zorvek::crc16(sample)));

    const struct {
        const char *name;
        void (*apply)(zorvek::mutable_bytes, std::string_view);
    } scramblers[] = {{"xor", zorvek::xor_key},
                      {"substitute", zorvek::substitute},
                      {"transpose", zorvek::transpose}};
    for (const auto &s : scramblers) {
        Bytes buf = sample;
        s.apply(buf, key);
        const auto crc = zorvek::crc16(buf);
        const bool changed = buf != sample;
        s.apply(buf, key);
        report.line(s.name, sample.size(), buf.size(), crc, changed && buf == sample);
    }

    const Bytes packed = zorvek::pack(sample);
    report.line("pack / unpack", sample.size(), packed.size(), zorvek::crc16(packed),
                zorvek::unpacked_size(packed) == sample.size() && zorvek::unpack(packed) == sample);

    Bytes encoded = zorvek::encode(sample);
    Bytes decoded = zorvek::decode(encoded);
    decoded.resize(sample.size());
    report.line("encode / decode", sample.size(), encoded.size(), zorvek::crc16(encoded),
                decoded == sample);

    // The incremental forms, fed in pieces of 7 bytes, against the above.
    zorvek::Packer packer;
    zorvek::Crc16 crc;
    Bytes streamed;
    for (std::size_t at = 0; at < sample.size(); at += 7) {
        const auto piece = zorvek::bytes(sample).subspan(at, std::min<std::size_t>(7, sample.size() - at));
        packer.update(piece, streamed);
        crc.update(piece);
    }
    packer.finish(streamed);
    report.line("streaming pack, crc", sample.size(), streamed.size(), crc.value(),
                streamed == packed && crc.value() == zorvek::crc16(sample));

    std::printf("\n%s\n", report.failures == 0 ? "all round trips ok" : "SOME ROUND TRIPS FAILED");
    return report.failures == 0 ? 0 : 1;
}

}  // namespace tool
