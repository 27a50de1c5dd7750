// SPDX-License-Identifier: MIT
// The zorvek tool's uuencode reader on raw, hostile text, through the
// command itself on real files in a private folder: it either refuses the
// text with a tool::Failure and leaves no output file, or writes bytes that
// the tool's writer and reader carry through unchanged.  The input read as
// plain bytes must also survive uuencode then uudecode.  Any other
// exception escapes and counts as a fault.
#include "commands.h"
#include "fuzz.h"
#include "io.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

const fs::path &folder() {
    static const fs::path dir = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string name = (base / "zorvek-fuzz-uu-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) zf::fail("mkdtemp", __FILE__, __LINE__);
        return fs::path(name);
    }();
    static const struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove_at_exit{dir};
    return dir;
}

std::string at(const char *name) { return (folder() / name).string(); }

void put(const char *name, const std::uint8_t *data, std::size_t size) {
    std::ofstream(at(name), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

zf::Bytes get(const char *name) {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only `keep` is left in the folder: no output, no temporary file.
void only(const char *keep) {
    for (const auto &entry : fs::directory_iterator(folder()))
        ZF_CHECK(entry.path().filename() == keep);
}

zf::Bytes encode_then_decode(const zf::Bytes &plain) {
    put("plain", plain.data(), plain.size());
    ZF_CHECK(tool::uuencode(at("plain"), at("text"), "name", 0644u) == 0);
    ZF_CHECK(tool::uudecode(at("text"), at("back")) == 0);
    zf::Bytes back = get("back");
    fs::remove(at("plain"));
    fs::remove(at("text"));
    fs::remove(at("back"));
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    put("in", data, size);
    bool refused = false;
    try {
        tool::uudecode(at("in"), at("out"));
    } catch (const tool::Failure &) {
        refused = true;
    }
    if (refused) {
        only("in");
    } else {
        const zf::Bytes decoded = get("out");
        fs::remove(at("out"));
        ZF_CHECK(encode_then_decode(decoded) == decoded);
    }
    fs::remove(at("in"));
    ZF_CHECK(encode_then_decode(zf::Bytes(data, data + size)) == zf::Bytes(data, data + size));
    return 0;
}
