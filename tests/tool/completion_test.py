#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The bash completion against the tool: the same commands and, for each,
the same options (and the same options taking a value) as the tool's own
help lists; then the completion function itself on a few command lines.

Usage: completion_test.py ZORVEK COMPLETION_FILE
"""
import os
import re
import subprocess
import sys
import tempfile

OPTION_LINE = re.compile(r"^\s+((?:--?[\w-]+)(?:, ?--?[\w-]+)*)(?:\s([A-Z][A-Z0-9_:\[\]]*)(?:=\S*)?)?(?:\s|$)")


def help_of(tool, *command):
    r = subprocess.run([tool, *command, "--help"], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{tool} {' '.join(command)} --help failed: {r.stderr}")
    return r.stdout


def options_in(text):
    """(all option names, names of options that take a value) from a help text."""
    names, valued = set(), set()
    # Only the "Options:" section: the examples below it hold command lines.
    if "Options:" in text:
        text = text.split("Options:", 1)[1].split("\n\n", 1)[0]
    for line in text.splitlines():
        m = OPTION_LINE.match(line)
        if not m:
            continue
        spelled = {s.strip() for s in m.group(1).split(",")}
        names |= spelled
        if m.group(2):
            valued |= spelled
    return names, valued


def commands_in(text):
    section = text.split("Commands:", 1)[1].split("\n\n", 1)[0] if "Commands:" in text else ""
    return [m.group(1) for m in re.finditer(r"^\s+([a-z][\w-]*)\s", section, re.M)]


def completion_words(path):
    words = dict(re.findall(r"^(_zorvek_\w+)='([^']*)'", open(path).read(), re.M))
    return {k: set(v.split()) for k, v in words.items()}


def complete(completion, line, cwd, env=None):
    """COMPREPLY for the command line `line` (completing its last word)."""
    words = line.split(" ")
    script = (f"source {completion!r}\n"
              f"COMP_WORDS=({' '.join(repr(w) for w in words)})\n"
              f"COMP_CWORD={len(words) - 1}\n"
              "_zorvek\n"
              "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
    r = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True,
                       cwd=cwd, env={**os.environ, **(env or {})})
    if r.returncode != 0:
        sys.exit(f"completion failed on {line!r}: {r.stderr}")
    return [w for w in r.stdout.split("\n") if w]


def main(tool, completion):
    failures = []
    completion = os.path.abspath(completion)
    words = completion_words(completion)
    top = help_of(tool)
    commands = commands_in(top)
    if set(commands) != words["_zorvek_commands"]:
        failures.append(f"commands: the tool has {sorted(commands)}, "
                        f"the completion {sorted(words['_zorvek_commands'])}")
    names, _ = options_in(top)
    if names != words["_zorvek_global"]:
        failures.append(f"global options: the tool has {sorted(names)}, the completion {sorted(words['_zorvek_global'])}")

    value_options = words["_zorvek_file_values"] | words["_zorvek_env_values"] | words["_zorvek_other_values"]
    all_valued = set()
    for command in commands:
        names, valued = options_in(help_of(tool, command))
        all_valued |= valued
        listed = words.get(f"_zorvek_opts_{command.replace('-', '_')}", set())
        if names != listed:
            failures.append(f"{command}: the tool has {sorted(names)}, the completion {sorted(listed)}")
    if all_valued != value_options:
        failures.append(f"options taking a value: the tool has {sorted(all_valued)}, "
                        f"the completion {sorted(value_options)}")

    with tempfile.TemporaryDirectory() as tmp:
        for name in ("file one", "file2"):
            open(os.path.join(tmp, name), "w").close()
        cases = [
            ("zorvek pa", ["pack"]),
            ("zorvek --vers", ["--version"]),
            ("zorvek unpack --li", ["--limit"]),
            ("zorvek pack -o file", ["file one", "file2"]),
            ("zorvek crc notes.txt fi", ["file one", "file2"]),
            ("zorvek xor --key-env ZORVEK_COMPLETION_T", ["ZORVEK_COMPLETION_TEST"]),
            # --option=value: bash splits the word at "=".
            ("zorvek xor --key-env = ZORVEK_COMPLETION_T", ["ZORVEK_COMPLETION_TEST"]),
            ("zorvek pack --output = fi", ["file one", "file2"]),
            ("zorvek unpack --limit ", []),
            ("zorvek demo ", []),
        ]
        for line, expect in cases:
            got = sorted(complete(completion, line, tmp, {"ZORVEK_COMPLETION_TEST": "1"}))
            if got != sorted(expect):
                failures.append(f"completing {line!r}: {got}, expected {sorted(expect)}")
        got = complete(completion, "zorvek ", tmp)
        if sorted(got) != sorted(commands):
            failures.append(f"completing 'zorvek ': {got}, expected the commands")

    if failures:
        print("\n".join(failures), file=sys.stderr)
        print("Bring tools/completion/zorvek.bash in line with the tool's options.", file=sys.stderr)
        return 1
    print(f"completion matches the tool: {len(commands)} commands")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
