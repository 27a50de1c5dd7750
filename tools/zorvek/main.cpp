// SPDX-License-Identifier: MIT
// zorvek: the command-line tool of zorvek32.  Each command streams files
// (or "-" for standard input and output) in bounded memory; see --help.
//
// Exit status: 0 success, 1 a data or file error, 2 a usage error.  Every
// error is one line on standard error, starting "zorvek: ".
#include "commands.h"
#include "io.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <new>
#include <sstream>
#include <thread>

#include <sched.h>

namespace {

using tool::Usage;

// Shared by the top-level footer and the footer of every command, so the text has to agree with
// the statuses main() returns.
const char *const kExitStatus =
    "Exit status:\n"
    "  0  success\n"
    "  1  a data or file error (bad input, a file that cannot be read or written)\n"
    "  2  a usage error (an unknown command or option, a bad value)\n";

// run() looks a command up here before CLI11 parses anything, and takes its suggestions from here
// too. The names must match the add_subcommand() calls in run(): a command missing from this list
// is refused as unknown even though CLI11 knows it.
const char *const kCommands[] = {"pack", "unpack",  "crc",        "uuencode",  "uudecode",
                                 "xor",  "substitute", "transpose", "demo",      "help"};

// Usage first, then the description, options with ", " between their names:
// the shape help2man and readers of other GNU-style tools expect.
class Formatter : public CLI::Formatter {
public:
    Formatter() {
        column_width(32);
        label("Positionals", "Arguments");
        label("SUBCOMMAND", "COMMAND");
        label("Subcommands", "Commands");
    }
    // Sub mode, used for a command listed inside the help of its parent, keeps CLI11's own layout.
    // The other modes are assembled here piece by piece, and an empty description or footer adds
    // no blank line.
    std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return CLI::Formatter::make_help(app, name, mode);
        std::ostringstream out;
        out << make_usage(app, name);
        const std::string description = app->get_description();
        if (!description.empty()) out << description << "\n";
        out << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode);
        const std::string footer = app->get_footer();
        if (!footer.empty()) out << "\n" << footer;
        return out.str();
    }
    // The base class joins the names with a bare comma, so "-o,--output" becomes "-o, --output". A
    // space goes in after every comma, including one in the text that follows the names.
    std::string make_option_name(const CLI::Option *opt, bool positional) const override {
        std::string name;
        for (const char c : CLI::Formatter::make_option_name(opt, positional)) {
            name += c;
            if (c == ',') name += ' ';
        }
        return name;
    }
};

// Edit distance (insert, delete or replace one character) in a single row of b.size() + 1 cells.
// After step i, row[j] is the distance between the first i characters of a and the first j of b.
// Two swapped letters cost 2: "pakc" to "pack" replaces both the k and the c.
std::size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's cell at j - 1, which the single row has already overwritten by
        // the time cell j needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The three choices are to drop a[i - 1], to insert b[j - 1], or to pair the two
            // characters, where the comparison adds 1 if they differ and 0 if they match. row[j]
            // on the right is still the previous row's value, so it must be saved in `up` before
            // this assignment.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be, hence the cast to unsigned char first.
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The choice closest to a mistyped word ("" if none is close): one that
// starts with it, or within two edits.
std::string closest(std::string_view word, const std::vector<std::string> &choices) {
    // Compares words without their leading dashes and without case, so "-Output" can match
    // "--output". For a word of dashes alone find_first_not_of gives npos, and the min turns that
    // into removing the whole word.
    const auto bare = [](std::string_view s) {
        s.remove_prefix(std::min(s.find_first_not_of('-'), s.size()));
        return lower(s);
    };
    const std::string w = bare(word);
    // An empty word is a prefix of every choice and would otherwise match the first one with
    // distance 0.
    if (w.empty()) return "";
    std::string best;
    // One more than the two edits allowed. The comparison below is strict, so among equally close
    // choices the earliest in the list wins, which makes the order of `choices` matter.
    std::size_t best_distance = 3;
    for (const std::string &choice : choices) {
        const std::string c = bare(choice);
        if (c.size() < 2 && c != w) continue;  // one letter is close to everything
        // rfind with position 0 tests only for a prefix, and a prefix counts as a perfect match
        // however much is left over. "uu" is a prefix of both uuencode and uudecode, and gives
        // uuencode because kCommands lists it first.
        const std::size_t d = c.rfind(w, 0) == 0 ? 0 : distance(w, c);
        if (d < best_distance) {
            best = choice;
            best_distance = d;
        }
    }
    return best;
}

// The text starts with a space and is empty when nothing is close, so callers append it to a
// message without testing it.
std::string suggestion(std::string_view word, const std::vector<std::string> &choices) {
    const std::string best = closest(word, choices);
    return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

// CLI11 stores names without their dashes. They are put back here so that the result can be
// compared with a word as typed, which run() does to spot an option placed before the command.
// Positionals have neither long nor short names and add nothing.
std::vector<std::string> option_names(const CLI::App *command) {
    std::vector<std::string> names;
    // Long names first: a mistyped word is closer to the name it spells out.
    for (const CLI::Option *opt : command->get_options())
        for (const std::string &n : opt->get_lnames()) names.push_back("--" + n);
    for (const CLI::Option *opt : command->get_options())
        for (const std::string &n : opt->get_snames()) names.push_back("-" + n);
    return names;
}

// Sizes as CLI11's size validator reads them: a number of bytes and an
// optional unit (k, kb, kib, M, ..., E; any case), 1024-based.
std::size_t parse_size(const std::string &option, const std::string &text) {
    // Builds the exception and leaves the throw to the caller. ValidationError is a
    // CLI::ParseError, so when it is thrown from an option's callback, run() catches it around
    // parse() and turns it into a usage error, status 2.
    const auto bad = [&](const std::string &why) {
        return CLI::ValidationError(option, "'" + tool::shown(text) + "' " + why);
    };
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) throw bad("is not a size: give a number of bytes, such as 4096, 64k or 2G");
    if (text[at] == '-') throw bad("is negative: give a size of 0 or more");
    if (text[at] == '+') ++at;
    unsigned long long value = 0;
    // Remembers where the digits should start, so that text with none, such as "k" or "+", is
    // refused after the loop and not read as 0.
    const std::size_t digits = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned d = static_cast<unsigned>(text[at] - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With 64 bits
        // the largest value is 18446744073709551615: after 1844674407370955161 a final 5 still
        // fits and a final 6 is refused.
        if (value > (~0ull - d) / 10) throw bad("is too large");
        value = value * 10 + d;
    }
    if (at == digits) throw bad("is not a size: give a number of bytes, such as 4096, 64k or 2G");
    // Whatever follows the digits is the unit, with blanks around it dropped, so "64 M" equals
    // "64M". There are no fractions: "1.5G" leaves ".5g" here and fails as an unknown unit.
    std::string unit = lower(text.substr(at));
    while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) unit.erase(0, 1);
    while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t')) unit.pop_back();
    // The order carries the meaning: a letter's position plus one is its power of 1024.
    const std::string prefixes = "kmgtpe";
    int power = 0;
    if (!unit.empty() && unit != "b") {
        const auto p = prefixes.find(unit[0]);
        const std::string rest = unit.substr(1);
        // After the prefix letter nothing, "b", "i" or "ib" may follow, so m, mb, mi and mib all
        // mean the same. A lone "b" was let through above as plain bytes.
        if (p == std::string::npos || !(rest.empty() || rest == "b" || rest == "i" || rest == "ib"))
            throw bad("has an unknown unit: use k, M, G, T, P or E (1024-based), such as 64M");
        // For "64M", p is 1 and power is 2, so the loop below yields 64 * 1024 * 1024 = 67108864.
        power = static_cast<int>(p) + 1;
    }
    for (int i = 0; i < power; ++i) {
        // Again tested before the multiplication. With 64 bits "15E" passes all six rounds, while
        // "16E" would be exactly 2 to the 64th and is refused in the last one.
        if (value > ~0ull / 1024) throw bad("is too large");
        value *= 1024;
    }
    // Matters where size_t is narrower than unsigned long long, where the cast below would cut off
    // the high bits.
    if (value > std::numeric_limits<std::size_t>::max()) throw bad("is too large");
    return static_cast<std::size_t>(value);
}

// A thread count: a whole number from 1 to kMaxThreads.
constexpr unsigned kMaxThreads = 64;
unsigned parse_threads(const std::string &option, const std::string &text) {
    const auto bad = [&](const std::string &why) {
        return CLI::ValidationError(option, "'" + tool::shown(text) + "' " + why);
    };
    // Accepting digits only rules out signs, blanks and trailing text, which std::stoul would
    // otherwise skip or tolerate, and means it always finds a number to convert.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw bad("is not a number of threads from 1 to " + std::to_string(kMaxThreads));
    // The length is tested first, so std::stoul sees at most three digits here and cannot throw
    // out_of_range.
    if (text.size() > 3 || std::stoul(text) > kMaxThreads)
        throw bad("is too many: at most " + std::to_string(kMaxThreads) + " threads");
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    // Zero has to be refused, because run() uses a thread count of 0 to mean that --threads was
    // not given.
    if (value == 0) throw bad("is no thread: give 1 or more");
    return value;
}

// zorvek pack's thread count unless --threads says: the processors this
// process may run on (as taskset or a container's limit leave them) less
// two, which the threads that read and write need (measured: on 6 of them,
// 6 packing threads were a fifth slower than 1 on random data, 4 as fast),
// at least 1 and at most kDefaultThreads (past that, reading and writing
// set the pace).
constexpr unsigned kDefaultThreads = 8;
// With 6 processors the result is 4, with 16 it is 8 (14 before the upper limit), and with 1 or 2
// it is 1.
unsigned default_threads() {
    unsigned cores = 0;
    cpu_set_t set;
    // The call can fail, for instance on a machine with more processors than the fixed-size set
    // can hold. cores then stays 0 and the next line asks the standard library, which may itself
    // answer 0 for unknown.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    // The test for more than 2 comes before the subtraction because cores is unsigned: 1 - 2 would
    // wrap to a huge number and be clamped to the maximum, not the minimum.
    return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, kDefaultThreads);
}

unsigned parse_mode(const std::string &option, const std::string &text) {
    const auto bad = [&] {
        return CLI::ValidationError(option, "'" + tool::shown(text) + "' is not an octal mode from 0 to 7777, such as 644");
    };
    // Eight octal digits are 24 bits, so the loop cannot overflow, and there is room for leading
    // zeros as in "0644".
    if (text.empty() || text.size() > 8) throw bad();
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') throw bad();
        // "644" goes 6, then 52, then 420, the decimal value of octal 644.
        value = value * 8 + static_cast<unsigned>(c - '0');
    }
    if (value > 07777) throw bad();
    return value;
}

// One line from a CLI11 error, in the tool's words.  `extras` are the
// arguments no option or positional took.
std::string explain(const CLI::ParseError &e, const CLI::App *command, const std::vector<std::string> &extras) {
    // CLI11's messages may span lines, while an error of this tool is a single line.
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr && !extras.empty()) {
        const std::string &word = extras.front();
        // A lone "-" stands for standard input or output, so it is reported as an extra argument
        // and not as an option.
        if (word.size() > 1 && word[0] == '-') {
            // Drops the value of "--name=value", so that the suggestion compares names only and
            // the message leaves the value out. Without "=", find gives npos and the whole word is
            // kept.
            const std::string bare = word.substr(0, word.find('='));
            return "unknown option '" + tool::shown(bare) + "'" + suggestion(bare, option_names(command));
        }
        return "unexpected argument '" + tool::shown(word) + "'";
    }
    // This test and the next recognise CLI11's messages by their wording, and keep the option name
    // in front of it. If the library words them differently, the error is still reported, through
    // the general return at the end.
    if (const auto at = what.find(": At Most 1 required but received"); at != std::string::npos)
        return what.substr(0, at) + ": given more than once";
    if (const auto at = what.find(": 1 required"); at != std::string::npos && what.find("missing") != std::string::npos)
        return what.substr(0, at) + ": needs a value";
    return tool::shown(what);
}

// Reports what the command line says about the key: given, on purpose, only
// from a file or the environment.
void refuse_key_arguments(int argc, char **argv) {
    // Starts at 2 because argv[1] is the command, so the caller must have checked that there is
    // one.
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" every word is a file name, so a file called "-k" can still be given there.
        if (arg == "--") break;
        // Covers the separate, "=" and attached forms ("-kVALUE"). "--key-file" and "--key-env"
        // pass, since neither equals "--key" nor starts with "--key=". The message does not repeat
        // the argument.
        if (arg == "--key" || arg.starts_with("--key=") || arg == "-k" ||
            (arg.starts_with("-k") && !arg.starts_with("--")))
            throw Usage(std::string(argv[1]) +
                        ": a key on the command line is refused on purpose: every user of the machine can "
                        "read it (ps, /proc); give --key-file FILE or --key-env VARIABLE");
    }
}

// An empty name typically comes from an unset shell variable in quotes. `what` says which command
// and argument it was given for.
void not_empty(const std::string &value, const std::string &what) {
    if (value.empty()) throw Usage(what + ": an empty file name");
}

// Declares every command, checks the first word by hand for clearer messages than CLI11's, parses,
// then hands over to the one command that was parsed. The options write straight into local
// variables here, through references and callbacks, so those must stay alive until parse() has
// returned. The result is the exit status. Failures leave as exceptions, which main() turns into a
// message and a status.
int run(int argc, char **argv) {
    CLI::App app{"Pack, checksum, uuencode and scramble files with the zorvek32 library.\n"
                 "The scramblers are NOT encryption: they hide bytes from casual view only.",
                 "zorvek"};
    app.formatter(std::make_shared<Formatter>());
    const std::string version = "zorvek " ZORVEK_VERSION_STRING;
    app.set_version_flag("--version", version, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(1);
    app.footer(
        "Each command reads INPUT (default -, standard input) and writes -o OUTPUT (default -,\n"
        "standard output).  An output file is written beside its target and renamed into place\n"
        "only when the command succeeds; an existing file is replaced only with -f (and keeps its\n"
        "permissions), a new one takes the input's.  Binary output to a terminal needs -f.\n"
        "\"zorvek help COMMAND\" or \"zorvek COMMAND --help\" describes a command.\n"
        "\n"
        "Examples:\n"
        "  zorvek pack notes.txt -o notes.pk\n"
        "      Pack notes.txt into notes.pk.\n"
        "  zorvek crc notes.txt notes.pk > sums && zorvek crc --check sums\n"
        "      Write checksums, then check the files against them.\n"
        "  zorvek uuencode notes.txt notes.txt > notes.uu\n"
        "      Encode notes.txt for mail, as sharutils' uuencode does.\n"
        "\n" +
        std::string(kExitStatus));

    // One set of file options serves all commands that call add_files. They cannot disturb each
    // other, because require_subcommand(1) admits a single command per run.
    tool::Files files;
    // `binary` changes only the help text of -f, not how the flag is parsed.
    const auto add_files = [&](CLI::App *command, bool binary) {
        command->add_option("INPUT", files.input, "input file, - for standard input (the default)")
            ->type_name("");
        command->add_option("-o,--output", files.output, "output file, - for standard output (the default)")
            ->option_text("FILE");
        command->add_flag("-f,--force", files.force,
                          binary ? "replace an existing output file; write binary output to a terminal"
                                 : "replace an existing output file");
    };
    // The command's notes, its examples (a command line, then what it does)
    // and the exit statuses.
    using Examples = std::vector<std::pair<std::string, std::string>>;
    const auto footer = [](const Examples &examples, const std::string &more = "") {
        std::string text = more.empty() ? "" : more + "\n";
        text += "Examples:\n";
        for (const auto &[line, what] : examples) text += "  " + line + "\n      " + what + "\n";
        return text + "\n" + kExitStatus;
    };

    auto *pack = app.add_subcommand("pack", "Run-length pack a file into the plain chunk stream");
    add_files(pack, true);
    unsigned threads = 0;  // not given: default_threads()
    // The callback runs inside app.parse(), so an error thrown by parse_threads is reported like
    // any other parse error, with the command's name in front.
    pack->add_option_function<std::string>(
            "--threads", [&](const std::string &text) { threads = parse_threads("--threads", text); },
            "pack on N threads (default: the processors it may use less 2, from 1 to " +
                std::to_string(kDefaultThreads) + "; about 5 MiB of memory a thread); the output is the same for every N")
        ->option_text("N");
    pack->footer(footer({{"zorvek pack notes.txt -o notes.pk", "Pack notes.txt into notes.pk."},
                         {"tar c dir | zorvek pack > dir.tar.pk", "Pack a stream."},
                         {"zorvek pack -f notes.txt -o notes.pk", "Pack again over an existing notes.pk."}}));

    auto *unpack = app.add_subcommand(
        "unpack", "Unpack a chunk stream; a cut-off last chunk is an error naming its offset");
    add_files(unpack, true);
    std::size_t limit = zorvek::no_limit;
    unpack
        ->add_option_function<std::string>(
            "--limit", [&](const std::string &text) { limit = parse_size("--limit", text); },
            "refuse to unpack more than SIZE bytes (a number, or with k, M, G, T: 64M, 2G)")
        ->option_text("SIZE");
    unpack->footer(footer({{"zorvek unpack notes.pk -o notes.txt", "Unpack notes.pk into notes.txt."},
                           {"zorvek unpack --limit 64M upload.pk | wc -c",
                            "Unpack a stream from elsewhere, refusing more than 64 MiB."}}));

    // crc takes any number of files and writes no output file, so it has its own list and does not
    // use add_files.
    std::vector<std::string> crc_files;
    tool::CheckOptions check_options;
    bool check = false;
    auto *crc = app.add_subcommand(
        "crc", "Print the CRC-16/ARC of each file (\"xxxx  name\"), or check such lines with --check");
    crc->add_option("FILE", crc_files, "files, - for standard input (the default)")->type_name("");
    crc->add_flag("-c,--check", check, "read \"xxxx  name\" lines from the FILEs and check each file named");
    crc->add_flag("--quiet", check_options.quiet, "with --check: print no OK lines");
    crc->add_flag("--status", check_options.status, "with --check: print nothing; the exit status tells");
    crc->add_flag("--strict", check_options.strict, "with --check: badly formatted lines make the status 1");
    crc->add_flag("-w,--warn", check_options.warn, "with --check: warn about each badly formatted line");
    crc->add_flag("--ignore-missing", check_options.ignore_missing,
                  "with --check: skip files that do not exist");
    crc->footer(footer({{"zorvek crc *.pk > sums", "Write the checksums of some files to sums."},
                        {"zorvek crc --check sums", "Check the files listed in sums."},
                        {"zorvek crc --check --quiet sums || echo damaged", "Print only the failures."}},
                       "Names holding a backslash, a newline or a carriage return are written escaped\n"
                       "on a line that starts with a backslash, as sha256sum does, so the lines always\n"
                       "check back.  --check prints \"name: OK\", \"name: FAILED\" or \"name: FAILED open\n"
                       "or read\"; its status is 1 when anything failed.\n"));

    // The positional and the option are kept apart while parsing, so that giving both can be
    // refused. Afterwards `name` holds whichever was given.
    std::string name, name_positional;
    // Optional, because 0 is a valid mode and could not also mean that none was given.
    std::optional<unsigned> mode;
    auto *uuencode = app.add_subcommand("uuencode", "Write a file in the standard uuencode format");
    add_files(uuencode, false);
    // Must come after add_files: positionals are filled in the order they are declared, so the
    // first bare word is INPUT and the second NAME.
    uuencode
        ->add_option("NAME", name_positional,
                     "name on the begin line, as sharutils' uuencode INPUT NAME (default: the input's)")
        ->type_name("");
    uuencode->add_option("-n,--name", name, "name on the begin line, the same as NAME")->option_text("NAME");
    uuencode
        ->add_option_function<std::string>(
            "-m,--mode", [&](const std::string &text) { mode = parse_mode("--mode", text); },
            "octal mode on the begin line (default: the input's; for standard input 666 less the umask)")
        ->option_text("OCTAL");
    uuencode->footer(footer({{"zorvek uuencode notes.txt notes.txt > notes.uu", "The sharutils form: INPUT NAME."},
                             {"zorvek uuencode report.pdf -o report.uu", "The name on the begin line is report.pdf."},
                             {"tar c dir | zorvek uuencode - dir.tar > dir.uu", "Encode a stream as dir.tar."}},
                            "With one argument, that is the INPUT; \"zorvek uuencode - NAME\" reads standard input.\n"
                            "The text is byte for byte what sharutils' uuencode writes.\n"));

    auto *uudecode = app.add_subcommand(
        "uudecode", "Decode a uuencoded file to the output given (never to the name in the file)");
    add_files(uudecode, true);
    uudecode->footer(footer({{"zorvek uudecode notes.uu -o notes.txt", "Decode notes.uu into notes.txt."},
                             {"zorvek uudecode < mail.txt > attachment.bin",
                              "Decode the file in a mail, skipping the text before it."}},
                            "Text before the begin line is skipped.  A new output file gets the begin line's\n"
                            "mode less the umask (never set-user-ID, set-group-ID or sticky).\n"));

    std::string key_file, key_env;
    // The scramblers share their options and help and differ in the method alone. A new row also
    // needs its name in kCommands, and in the test before refuse_key_arguments below.
    const struct {
        const char *name;
        zorvek::method how;
        const char *help;
    } scramblers[] = {
        {"xor", zorvek::method::xor_key, "Repeating-key XOR (apply again to undo)"},
        {"substitute", zorvek::method::substitute, "Key-stream XOR (apply again to undo)"},
        {"transpose", zorvek::method::transpose, "Block reversal (apply again to undo)"},
    };
    // Ties each CLI11 command to its method, so the dispatch at the end needs no second comparison
    // of names.
    std::vector<std::pair<CLI::App *, zorvek::method>> scramble_commands;
    for (const auto &s : scramblers) {
        auto *command = app.add_subcommand(s.name, s.help);
        add_files(command, true);
        command
            ->add_option("--key-file", key_file,
                         "file holding the key, - for standard input; exactly one trailing \"\\n\" or "
                         "\"\\r\\n\" is dropped")
            ->option_text("FILE");
        command->add_option("--key-env", key_env, "environment variable holding the key")->option_text("VARIABLE");
        const std::string n = s.name;
        command->footer(footer({{"zorvek " + n + " --key-file key.txt notes.txt -o notes.x",
                                 "Scramble notes.txt with the key in key.txt."},
                                {"ZORVEK_KEY='my key' zorvek " + n + " --key-env ZORVEK_KEY notes.x > notes.txt",
                                 "Undo it, the key from the environment."}},
                               "The key is taken from a file or an environment variable only, never from the\n"
                               "command line, where every user of the machine can read it.  The scramblers hide\n"
                               "bytes from casual view; they are NOT encryption.\n"));
        scramble_commands.emplace_back(command, s.how);
    }
    auto *demo = app.add_subcommand("demo", "Run every operation on a built-in sample and check each round trip");
    demo->footer(footer({{"zorvek demo", "Show what each operation does to the sample."}}));
    auto *help = app.add_subcommand("help", "Describe the tool, or one command");
    std::string help_command;
    help->add_option("COMMAND", help_command, "the command to describe")->type_name("");
    help->footer(footer({{"zorvek help crc", "Describe the crc command."}}));

    std::vector<std::string> commands(std::begin(kCommands), std::end(kCommands));
    // With an empty filter get_subcommands returns every declared command; without an argument it
    // would return only those parsed. The loop therefore has to follow the last add_subcommand().
    for (auto *c : app.get_subcommands({})) {
        c->group("Commands");
        c->set_help_flag("-h,--help", "Print this help and exit");
        c->set_version_flag("--version", version, "Print the version and exit");
    }

    // What CLI11 would only call "a subcommand is required", in words.
    if (argc < 2) throw Usage("no command given; see 'zorvek --help'");
    const std::string first = argv[1];
    // These three skip the checks on the first word and go to CLI11, which answers them by
    // throwing from parse().
    const bool top_option = first == "-h" || first == "--help" || first == "--version";
    if (!top_option && first.size() > 1 && first[0] == '-') {
        if (first == "--") throw Usage("no command given; see 'zorvek --help'");
        // An option that some command knows was probably typed too early, as in "zorvek -o out
        // pack", so the message says where it belongs. Cutting at "=" lets "--threads=4" match as
        // well.
        for (auto *command : app.get_subcommands({})) {
            const auto names = option_names(command);
            if (std::find(names.begin(), names.end(), first.substr(0, first.find('='))) != names.end())
                throw Usage("'" + tool::shown(first) + "' goes after the command: zorvek COMMAND [OPTIONS]; see 'zorvek --help'");
        }
        throw Usage("unknown option '" + tool::shown(first) + "'" +
                    suggestion(first, {"--help", "--version"}) + "; see 'zorvek --help'");
    }
    if (!top_option && std::find(commands.begin(), commands.end(), first) == commands.end())
        throw Usage("unknown command '" + tool::shown(first) + "'" + suggestion(first, commands) +
                    "; see 'zorvek --help'");
    // Must run before parse(), which would report "--key" as just another unknown option.
    if (first == "xor" || first == "substitute" || first == "transpose") refuse_key_arguments(argc, argv);

    // Found by name and not by parsed(), because it is needed to explain a parse that failed. It
    // stays null when the first word is -h, --help or --version.
    CLI::App *command = nullptr;
    for (auto *c : app.get_subcommands({}))
        if (c->get_name() == first) command = c;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports help and version as exceptions with exit code 0. Their text is collected
        // and sent through tool::print.
        if (e.get_exit_code() == 0) {  // --help, --version
            std::ostringstream out, err;
            app.exit(e, out, err);
            tool::print(out.str());
            return 0;
        }
        // The argument makes it look inside the commands too, where words left over after the
        // command name are kept.
        const std::vector<std::string> extras = app.remaining(true);
        if (command == nullptr) throw Usage(explain(e, &app, extras) + "; see 'zorvek --help'");
        throw Usage(first + ": " + explain(e, command, extras) + "; see 'zorvek " + first + " --help'");
    }

    if (help->parsed()) {
        if (help_command.empty()) {
            tool::print(app.help());
            return 0;
        }
        // Checked first because get_subcommand() throws on a name it does not know, and that call
        // is outside the try block above.
        if (std::find(commands.begin(), commands.end(), help_command) == commands.end())
            throw Usage("help: unknown command '" + tool::shown(help_command) + "'" +
                        suggestion(help_command, commands) + "; see 'zorvek --help'");
        // The argument is put before the command's own name, so the usage line reads "zorvek crc"
        // and not just "crc".
        tool::print(app.get_subcommand(help_command)->help("zorvek"));
        return 0;
    }
    if (demo->parsed()) return tool::demo();
    if (crc->parsed()) {
        if (crc_files.empty()) crc_files.push_back("-");
        for (const std::string &f : crc_files) not_empty(f, "crc");
        if (!check) {
            // Without --check these flags would have no effect, so they are refused and not
            // silently ignored.
            for (const char *flag : {"--quiet", "--status", "--strict", "--warn", "--ignore-missing"})
                if (crc->count(flag) > 0) throw Usage(std::string("crc: ") + flag + " goes with --check only");
            return tool::crc(crc_files);
        }
        // As in coreutils, the last of --quiet, --status and --warn wins.
        for (const CLI::Option *opt : crc->parse_order()) {
            // Every occurrence, in the order typed, sets all three switches again, so "--status
            // --quiet" ends with quiet alone. --strict and --ignore-missing are not touched and
            // combine with any of them.
            const std::string n = opt->get_name();
            if (n == "--quiet" || n == "--status" || n == "-w,--warn" || n == "--warn") {
                check_options.quiet = n == "--quiet";
                check_options.status = n == "--status";
                check_options.warn = n != "--quiet" && n != "--status";
            }
        }
        return tool::crc_check(crc_files, check_options);
    }

    // help, demo and crc have returned by now, so the command is one that uses `files`.
    not_empty(files.input, first + ": INPUT");
    not_empty(files.output, first + ": --output");
    if (pack->parsed()) return tool::pack(files, threads > 0 ? threads : default_threads());
    if (unpack->parsed()) return tool::unpack(files, limit);
    if (uuencode->parsed()) {
        if (uuencode->count("--name") > 0 && uuencode->count("NAME") > 0)
            throw Usage("uuencode: give the name once: NAME or --name");
        if (uuencode->count("NAME") > 0) name = name_positional;
        // An empty name is an error only when it was given. With neither form present, `name` goes
        // on empty, which tells uuencode that there was none.
        if ((uuencode->count("NAME") > 0 || uuencode->count("--name") > 0) && name.empty())
            throw Usage("uuencode: an empty name");
        return tool::uuencode(files, name, mode);
    }
    if (uudecode->parsed()) return tool::uudecode(files);
    for (const auto &[scrambler, how] : scramble_commands) {
        if (!scrambler->parsed()) continue;
        // Counts, not empty strings, decide what was given, so --key-env "" gets the message about
        // a bad variable name and not the one about a missing key.
        const bool by_file = scrambler->count("--key-file") > 0, by_env = scrambler->count("--key-env") > 0;
        if (by_file && by_env) throw Usage(first + ": give --key-file or --key-env, not both");
        if (!by_file && !by_env)
            throw Usage(first + ": no key: give --key-file FILE or --key-env VARIABLE (never the key itself)");
        if (by_file) not_empty(key_file, first + ": --key-file");
        // In the environment "=" separates a name from its value, so no name can contain it.
        if (by_env && (key_env.empty() || key_env.find('=') != std::string::npos))
            throw Usage(first + ": --key-env: '" + tool::shown(key_env) + "' is not a variable name");
        // Standard input is one stream and cannot supply both the key and the data.
        if (by_file && key_file == "-" && files.input == "-")
            throw Usage(first + ": --key-file -: standard input already holds the data");
        // Says where the key came from, a variable marked with "$" or a file name, and does not
        // contain the key.
        const std::string source = by_env ? "$" + tool::shown(key_env) : tool::shown(key_file);
        // Exactly one of the two arguments to read_key is non-empty here. The key is read before
        // scramble() starts, so a failure to read it ends the command before any scrambling.
        return tool::scramble(how, files, tool::read_key(key_file, by_env ? key_env : ""), source);
    }
    throw Usage("no command given; see 'zorvek --help'");
}

}  // namespace

int main(int argc, char **argv) {
    tool::open_standard_descriptors();
    // Failure is the starting value: a handler that sets nothing leaves status 1, and only the one
    // for Usage changes it to 2.
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const Usage &e) {
        std::fprintf(stderr, "zorvek: %s\n", e.what());
        status = 2;
    } catch (const tool::Failure &e) {
        std::fprintf(stderr, "zorvek: %s\n", e.what());
    } catch (const zorvek::error &e) {
        std::fprintf(stderr, "zorvek: %s\n", tool::message_of(e).c_str());
    } catch (const std::bad_alloc &) {
        // A fixed string needs no formatting or further allocation. This handler has to come
        // before the one for std::exception, the base class of bad_alloc.
        std::fputs("zorvek: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zorvek: %s\n", e.what());
    } catch (...) {
        std::fputs("zorvek: unexpected error\n", stderr);
    }
    // What was printed goes out, also before an error; a failed write is an error too.
    try {
        // Buffered output may fail only when it is written out, on a full disk for example.
        // Flushing here, and not leaving it to the end of the process, lets such a failure still
        // change the exit status.
        tool::flush_stdout();
    } catch (const tool::Failure &e) {
        std::fprintf(stderr, "zorvek: %s\n", e.what());
        // Only a success is downgraded, so a usage error keeps its status 2.
        if (status == 0) status = 1;
    }
    return status;
}
