// SPDX-License-Identifier: MIT
// zorvek: the command-line tool of zorvek32.  Each command streams files
// (or "-" for standard input and output) in bounded memory; see --help.
#include "commands.h"
#include "io.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>

namespace {

struct Files {
    std::string input = "-";
    std::string output = "-";
};

void add_files(CLI::App *command, Files &files) {
    command->add_option("input", files.input, "input file, - for standard input")
        ->capture_default_str();
    command->add_option("-o,--output", files.output,
                        "output file, - for standard output; written to a temporary "
                        "file beside it and renamed when complete")
        ->capture_default_str();
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"zorvek: pack, checksum, encode and scramble files with the zorvek32 library.\n"
                 "The scramblers are NOT encryption: they hide bytes from casual view only."};
    app.set_version_flag("--version", "zorvek " + std::to_string(zorvek::version()));
    app.require_subcommand(1);

    Files files;
    auto *pack = app.add_subcommand("pack", "Run-length pack a file into the plain chunk stream");
    add_files(pack, files);
    auto *unpack = app.add_subcommand(
        "unpack", "Unpack a chunk stream; a cut-off last chunk is an error naming its offset");
    add_files(unpack, files);
    std::size_t limit = zorvek::no_limit;
    unpack->add_option("--limit", limit, "refuse to unpack more than this many bytes");

    std::vector<std::string> crc_files{"-"};
    auto *crc = app.add_subcommand("crc", "Print the CRC-16/ARC of each file: four lowercase hex digits, two spaces, the name");
    crc->add_option("files", crc_files, "files, - for standard input")->capture_default_str();

    std::string name;
    std::optional<unsigned> mode;
    auto *uuencode = app.add_subcommand("uuencode", "Write a file in the standard uuencode format");
    add_files(uuencode, files);
    uuencode->add_option("-n,--name", name, "name on the begin line (default: the input's name)");
    uuencode->add_option_function<std::string>(
        "-m,--mode",
        [&](const std::string &text) {
            std::size_t used = 0;
            const unsigned long value = std::stoul(text, &used, 8);
            if (used != text.size() || value > 0777) throw CLI::ValidationError("--mode", "octal 0 to 777");
            mode = static_cast<unsigned>(value);
        },
        "octal mode on the begin line (default: the input's, 644 for standard input)");
    auto *uudecode = app.add_subcommand(
        "uudecode", "Decode a uuencoded file to the output given (never to the name in the file)");
    add_files(uudecode, files);

    std::string key_file, key_env;
    const struct {
        const char *name;
        zorvek::method how;
        const char *help;
    } scramblers[] = {
        {"xor", zorvek::method::xor_key, "Repeating-key XOR (apply again to undo)"},
        {"substitute", zorvek::method::substitute, "Key-stream XOR (apply again to undo)"},
        {"transpose", zorvek::method::transpose, "Block reversal (apply again to undo)"},
    };
    std::vector<std::pair<CLI::App *, zorvek::method>> scramble_commands;
    for (const auto &s : scramblers) {
        auto *command = app.add_subcommand(s.name, s.help);
        add_files(command, files);
        auto *key = command->add_option_group("key", "the key, never taken from the command line");
        key->add_option("--key-file", key_file, "file holding the key (one trailing newline is dropped)");
        key->add_option("--key-env", key_env, "environment variable holding the key");
        key->require_option(1);
        scramble_commands.emplace_back(command, s.how);
    }
    auto *demo = app.add_subcommand("demo", "Run every operation on a built-in sample and check each round trip");

    CLI11_PARSE(app, argc, argv);

    try {
        if (pack->parsed()) return tool::pack(files.input, files.output);
        if (unpack->parsed()) return tool::unpack(files.input, files.output, limit);
        if (crc->parsed()) return tool::crc(crc_files);
        if (uuencode->parsed()) return tool::uuencode(files.input, files.output, name, mode);
        if (uudecode->parsed()) return tool::uudecode(files.input, files.output);
        if (demo->parsed()) return tool::demo();
        for (const auto &[command, how] : scramble_commands) {
            if (!command->parsed()) continue;
            if (key_file == "-" && files.input == "-")
                throw tool::Failure("--key-file -: standard input already holds the data");
            const std::string source = key_env.empty() ? key_file : "$" + key_env;
            return tool::scramble(how, files.input, files.output, tool::read_key(key_file, key_env),
                                  source);
        }
    } catch (const tool::Failure &e) {
        std::fprintf(stderr, "zorvek: %s\n", e.what());
        return 1;
    } catch (const zorvek::error &e) {
        std::fprintf(stderr, "zorvek: %s\n", tool::message_of(e).c_str());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fputs("zorvek: out of memory\n", stderr);
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zorvek: %s\n", e.what());
        return 1;
    }
    return 1;
}
