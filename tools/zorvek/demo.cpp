// SPDX-License-Identifier: MIT
// zorvek demo: every operation on a built-in sample, with sizes, ratios and
// checksums, and a check that each round trip gives the sample back.
#include "commands.h"
#include "io.h"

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

std::string format(const char *pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// One row per operation: the sizes it read and wrote, their ratio, the
// checksum of what it wrote, and whether undoing it gave the sample back.
struct Report {
    int failures = 0;
    void line(const char *operation, std::size_t in, std::size_t out, std::uint16_t crc, bool ok) {
        print(format("%-22s %6zu %6zu %6.1f%%  %04x  %s\n", operation, in, out,
                     in ? 100.0 * static_cast<double>(out) / static_cast<double>(in) : 0.0,
                     static_cast<unsigned>(crc), ok ? "ok" : "FAILED"));
        failures += !ok;
    }
};

}  // namespace

int demo() {
    const Bytes sample = make_sample();
    const std::string key = "demo key";
    Report report;
    print(format("zorvek32 module version %d\n", zorvek::version()));
    print(format("sample: %zu bytes, CRC-16/ARC %04x\n\n", sample.size(),
                 static_cast<unsigned>(zorvek::crc16(sample))));
    print(format("%-22s %6s %6s %7s  %4s  %s\n", "operation", "in", "out", "out/in", "crc", "round trip"));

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

    const std::string uu = zorvek::uuencode(sample, "sample.bin", 0644);
    report.line("uuencode / uudecode", sample.size(), uu.size(), zorvek::crc16(zorvek::as_bytes(uu)),
                zorvek::uudecode(uu).data == sample);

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
    report.line("streaming pack + crc", sample.size(), streamed.size(), zorvek::crc16(streamed),
                streamed == packed && crc.value() == zorvek::crc16(sample));

    print("\nin, out: bytes the operation read and wrote; crc: the CRC-16/ARC of the bytes it\n"
          "wrote; round trip: undoing it gave the sample back (for the streaming row: the\n"
          "same bytes and checksum as the one-call pack and crc).\n");
    print(std::string("\n") + (report.failures == 0 ? "all round trips ok\n" : "SOME ROUND TRIPS FAILED\n"));
    return report.failures == 0 ? 0 : 1;
}

}  // namespace tool
