#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the host declarations of docs/windows.md against the module.

Every declaration in the Visual Basic (.bas), Pascal (.pas) and C# (.cs)
files, and every find("name", ordinal) of the C host that loads the DLL,
must name an export of src/module/exports.inc (by name, or by ordinal as
"#N" / index N), and must pass what the header's prototype of that
operation takes: a pointer where it takes a pointer (a buffer, or a key
string), a 32-bit integer where it takes one, as many arguments as the
export's argument bytes say, and a result of the prototype's size.  Every
operation must be declared by name in each language (in both halves of the
Visual Basic file's #If VBA7 block).

Usage: check_declarations.py --exports exports.inc --header zorvek32.h
                             [--self-test] FILE...
--self-test first breaks each file in ways a careless edit would and checks
that every breakage is caught.
"""
import argparse
import os
import re
import sys

DLL = "zorvek32.dll"


class Module:
    def __init__(self, exports_path, header_path):
        self.by_name, self.by_ordinal = {}, {}
        row = re.compile(r'^ZORVEK_EXPORT\((\d+), "([^"]+)", (\w+), (\d+)\)$')
        for line in open(exports_path, encoding="utf-8"):
            m = row.match(line.strip())
            if m:
                entry = (int(m.group(1)), m.group(2), m.group(3), int(m.group(4)))
                self.by_name[entry[1]] = entry
                self.by_ordinal[entry[0]] = entry
        if not self.by_name:
            sys.exit(f"{exports_path}: no export rows")
        self.operations = sorted({e[2] for e in self.by_name.values()})
        # Plain names, which each language must declare (WEP: its one name).
        self.names = {}
        for op in self.operations:
            names = [e[1] for e in self.by_name.values() if e[2] == op]
            self.names[op] = op if op in names else names[0]

        # Prototypes: result kind and argument kinds of each operation.
        text = re.sub(r"/\*.*?\*/", " ", open(header_path, encoding="utf-8").read(), flags=re.S)
        self.prototypes = {}
        for m in re.finditer(r"ZORVEK_API\s+([\w\s*]+?)\s*ZORVEK_CALL\s+(\w+)\s*\(([^)]*)\)", text):
            args = [a.strip() for a in m.group(3).split(",")]
            args = [] if args == ["void"] else [self.kind(a) for a in args]
            self.prototypes[m.group(2)] = (self.kind(m.group(1)), args)
        for op in self.operations:
            if op not in self.prototypes:
                sys.exit(f"{header_path}: no prototype of {op}")

    @staticmethod
    def kind(c_type):
        if "*" in c_type:
            if "char" in c_type:
                return "key"
            return "input" if "const" in c_type else "buffer"
        for t, k in (("uint32_t", "u32"), ("int32_t", "i32"), ("uint8_t", "u8")):
            if re.search(rf"\b{t}\b", c_type):
                return k
        raise ValueError(f"unknown C type {c_type!r}")

    def entry(self, name=None, ordinal=None):
        return self.by_ordinal.get(ordinal) if ordinal is not None else self.by_name.get(name)


# What each language's parameter and result spellings pass, as the kinds of
# Module.kind: "pointer" stands for either byte pointer (input or buffer).
VB_PARAMS = {("byref", "byte"): "pointer", ("byval", "string"): "key", ("byval", "long"): "i32"}
VB_RESULTS = {"long": ("i32", "u32"), "byte": ("u8",)}
PAS_PARAMS = {"pbyte": "pointer", "pansichar": "key", "longint": "i32", "longword": "u32", "cardinal": "u32"}
PAS_RESULTS = {"longint": ("i32",), "longword": ("u32",), "cardinal": ("u32",), "byte": ("u8",)}
CS_RESULTS = {"int": ("i32",), "uint": ("u32",), "byte": ("u8",)}


def param_fits(declared, wanted):
    return declared == wanted or (declared == "pointer" and wanted in ("input", "buffer"))


class Checker:
    def __init__(self, module):
        self.module = module
        self.errors = []

    def error(self, where, message):
        self.errors.append(f"{where}: {message}")

    def declaration(self, where, lib, entry_text, params, result):
        """params: list of kinds or error strings; result: tuple of allowed kinds."""
        m = self.module
        if lib.lower() != DLL:
            self.error(where, f"library {lib!r} is not {DLL}")
        if entry_text.startswith("#"):
            entry = m.entry(ordinal=int(entry_text[1:])) if entry_text[1:].isdigit() else None
        else:
            entry = m.entry(name=entry_text)
        if entry is None:
            self.error(where, f"{entry_text!r} is not an export of {DLL}")
            return None
        ordinal, name, op, size = entry
        want_result, want_params = m.prototypes[op]
        if len(params) * 4 != size:
            self.error(where, f"{name} (ordinal {ordinal}) takes {size} argument bytes, "
                              f"declared with {len(params)} arguments")
        for i, (got, want) in enumerate(zip(params, want_params)):
            if got not in ("pointer", "key", "i32", "u32", "input", "buffer"):
                self.error(where, f"argument {i + 1} of {name}: {got}")
            elif not param_fits(got, want):
                self.error(where, f"argument {i + 1} of {name} passes {got}, the operation takes {want}")
        if result is None or want_result not in result:
            self.error(where, f"the result of {name} is {want_result}, declared otherwise")
        return op

    def coverage(self, where, declared):
        for op in self.module.operations:
            if self.module.names[op] not in declared:
                self.error(where, f"{op} is not declared by its name {self.module.names[op]!r}")

    # Visual Basic 6 / VBA.
    def basic(self, path, text):
        blocks = {"VBA7": set(), "VB6": set()}
        block = None
        for number, line in enumerate(text.split("\n"), 1):
            where = f"{path}:{number}"
            stripped = line.strip()
            if re.match(r"#If\s+VBA7\s+Then$", stripped, re.I):
                block = "VBA7"
            elif re.match(r"#Else$", stripped, re.I) and block == "VBA7":
                block = "VB6"
            elif re.match(r"#End If$", stripped, re.I):
                block = None
            if not re.search(r"\bDeclare\b", stripped) or stripped.startswith("'"):
                continue
            d = re.match(r'(?:(?:Public|Private)\s+)?Declare\s+(PtrSafe\s+)?Function\s+(\w+)\s+Lib\s+"([^"]*)"'
                         r'\s+Alias\s+"([^"]*)"\s*\(([^)]*)\)\s+As\s+(\w+)$', stripped, re.I)
            if not d:
                self.error(where, "not a declaration of the form Declare [PtrSafe] Function NAME "
                                  "Lib \"zorvek32.dll\" Alias \"EXPORT\" (...) As TYPE")
                continue
            if block is None:
                self.error(where, "declaration outside the #If VBA7 ... #Else ... #End If block")
                continue
            if bool(d.group(1)) != (block == "VBA7"):
                self.error(where, "PtrSafe belongs to the VBA7 half and only there")
            params = []
            for p in filter(None, (p.strip() for p in d.group(5).split(","))):
                pm = re.match(r"(ByRef|ByVal)\s+\w+\s+As\s+(\w+)$", p, re.I)
                if not pm:
                    params.append(f"{p!r} needs an explicit ByRef or ByVal and a type")
                    continue
                params.append(VB_PARAMS.get((pm.group(1).lower(), pm.group(2).lower()),
                                            f"{p!r} passes neither a pointer nor a 32-bit Long"))
            self.declaration(where, d.group(3), d.group(4), params, VB_RESULTS.get(d.group(6).lower()))
            blocks[block].add(d.group(4))
        for name, declared in blocks.items():
            self.coverage(f"{path} ({name} half)", declared)

    # Delphi / Free Pascal.
    def pascal(self, path, text):
        declared = set()
        for number, line in enumerate(text.split("\n"), 1):
            where = f"{path}:{number}"
            stripped = line.strip()
            if not re.match(r"(function|procedure)\b", stripped, re.I):
                continue
            d = re.match(r"function\s+(\w+)\s*(?:\(([^)]*)\))?\s*:\s*(\w+)\s*;\s*(\w+)\s*;\s*external\s+'([^']*)'"
                         r"\s+(?:name\s+'([^']*)'|index\s+(\d+))\s*;$", stripped, re.I)
            if not d:
                self.error(where, "not a declaration of the form function NAME(...): TYPE; stdcall; "
                                  "external 'zorvek32.dll' name 'EXPORT'; (or index N)")
                continue
            if d.group(4).lower() != "stdcall":
                self.error(where, f"calling convention {d.group(4)}, not stdcall")
            params = []
            for group in filter(None, (g.strip() for g in (d.group(2) or "").split(";"))):
                gm = re.match(r"(?:const\s+|var\s+)?([\w\s,]+):\s*(\w+)$", group, re.I)
                if not gm:
                    params.append(f"{group!r} is no parameter")
                    continue
                for _ in gm.group(1).split(","):
                    params.append(PAS_PARAMS.get(gm.group(2).lower(),
                                                 f"{gm.group(2)} is not PByte, PAnsiChar, LongInt or LongWord"))
            entry = d.group(6) if d.group(6) is not None else f"#{d.group(7)}"
            self.declaration(where, d.group(5), entry, params, PAS_RESULTS.get(d.group(3).lower()))
            if d.group(6) is not None:
                declared.add(d.group(6))
        self.coverage(path, declared)

    # C#.
    def csharp(self, path, text):
        constants = dict(re.findall(r'const\s+string\s+(\w+)\s*=\s*"([^"]*)"\s*;', text))
        declared = set()
        for m in re.finditer(r"\[DllImport\(([^\]]*)\)\]\s*([^;]*);", text):
            where = f"{path}:{text.count(chr(10), 0, m.start()) + 1}"
            attrs, signature = m.group(1), " ".join(m.group(2).split())
            lib_token = attrs.split(",")[0].strip()
            lib = lib_token.strip('"') if lib_token.startswith('"') else constants.get(lib_token, lib_token)
            entry = re.search(r'EntryPoint\s*=\s*"([^"]*)"', attrs)
            if not entry:
                self.error(where, "no EntryPoint: the export is named by the method's name")
                continue
            if not re.search(r"CallingConvention\s*=\s*CallingConvention\.StdCall\b", attrs):
                self.error(where, "CallingConvention is not CallingConvention.StdCall")
            s = re.match(r"public\s+static\s+extern\s+(\w+)\s+(\w+)\s*\((.*)\)$", signature)
            if not s:
                self.error(where, f"not a 'public static extern' method: {signature}")
                continue
            params = []
            for p in filter(None, (p.strip() for p in split_params(s.group(3)))):
                pm = re.match(r"((?:\[[^\]]*\]\s*)*)([\w\[\]]+)\s+\w+$", p)
                if not pm:
                    params.append(f"{p!r} is no parameter")
                    continue
                attributes, cs_type = pm.group(1), pm.group(2)
                if cs_type == "byte[]":
                    out = re.search(r"\bOut\b", attributes) is not None
                    params.append("buffer" if out else "input")
                elif cs_type == "string":
                    params.append("key" if "UnmanagedType.LPStr" in attributes
                                  else f"{p!r}: a key is [MarshalAs(UnmanagedType.LPStr)] string")
                elif cs_type in ("int", "uint"):
                    params.append({"int": "i32", "uint": "u32"}[cs_type])
                else:
                    params.append(f"{cs_type} is not byte[], string, int or uint")
            self.declaration(where, lib, entry.group(1), params, CS_RESULTS.get(s.group(1)))
            declared.add(entry.group(1))
        self.coverage(path, declared)

    # The C host that loads the DLL: find("name", ordinal) must agree.
    def c_host(self, path, text):
        m = self.module
        calls = re.findall(r'find\("([^"]+)",\s*(\d+)\)', text)
        if not calls:
            self.error(path, 'no find("name", ordinal) calls')
        found = set()
        for name, ordinal in calls:
            by_name, by_ordinal = m.entry(name=name), m.entry(ordinal=int(ordinal))
            if by_name is None or by_ordinal is None or by_name[2] != by_ordinal[2]:
                self.error(path, f'find("{name}", {ordinal}): not the same export')
            else:
                found.add(by_name[2])
        for op in m.operations:
            if op not in found:
                self.error(path, f"{op} is not looked up")

    def check(self, path, text):
        ext = os.path.splitext(path)[1].lower()
        {".bas": self.basic, ".pas": self.pascal, ".cs": self.csharp, ".c": self.c_host}[ext](path, text)


def split_params(text):
    """Splits C# parameters at commas outside brackets and parentheses."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch in "[(" and 1 or (ch in "])" and -1 or 0)
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    return parts


# Breakages a careless edit makes, each of which the check must report:
# (file, text to find, replacement, what it breaks).
BREAKAGES = [
    ("zorvek32.bas", 'Alias "CRCBlock"', 'Alias "CRCBIock"', "a misspelt export"),
    ("zorvek32.bas", "(ByRef Data As Byte, ByVal Length As Long)", "(ByVal Data As Byte, ByVal Length As Long)",
     "a buffer passed by value"),
    ("zorvek32.bas", "ByVal Key As String) As Long", "Key As String) As Long", "an implicit ByRef"),
    ("zorvek32.bas", 'Alias "#7"', 'Alias "#8"', "the ordinal of another operation"),
    ("zorvek32.bas", "ByVal PackedLength As Long) As Byte", "ByVal PackedLength As Long) As Long",
     "a result of the wrong size"),
    ("zorvek32.bas", "Public Declare PtrSafe Function WEP", "Public Declare Function WEP", "PtrSafe missing"),
    ("zorvek32.pas", "stdcall; external 'zorvek32.dll' name 'Pack'", "cdecl; external 'zorvek32.dll' name 'Pack'",
     "the wrong calling convention"),
    ("zorvek32.pas", "TargetSize: LongInt", "TargetSize: Integer", "an integer of unsure size"),
    ("zorvek32.pas", "index 7", "index 20", "an ordinal the DLL does not have"),
    ("zorvek32.pas", "(Data: PByte; Length: LongInt): LongWord", "(Data: PByte): LongWord", "an argument missing"),
    ("zorvek32.pas", "external 'zorvek32.dll' name '_WEP@4';", "external 'zorvek32.dll' name 'WEP';",
     "the plain WEP name, which is not exported"),
    ("Zorvek32.cs", "CallingConvention.StdCall, ExactSpelling = true)]\n    public static extern uint",
     "CallingConvention.Cdecl, ExactSpelling = true)]\n    public static extern uint", "cdecl"),
    ("Zorvek32.cs", "public static extern byte UnPack", "public static extern int UnPack",
     "a result of the wrong size"),
    ("Zorvek32.cs", "EncryptXORBlock([In, Out] byte[] buffer", "EncryptXORBlock([In] byte[] buffer",
     "a buffer the DLL writes, marshalled in only"),
    ("Zorvek32.cs", "int length, int targetSize", "int length, long targetSize", "a 64-bit length"),
    ("Zorvek32.cs", '[MarshalAs(UnmanagedType.LPStr)] string key);\n\n    [DllImport(Dll, EntryPoint = "CRCBlock"',
     'string key);\n\n    [DllImport(Dll, EntryPoint = "CRCBlock"', "a key without its marshalling"),
    ("host_dynamic.c", 'find("Pack", 8)', 'find("Pack", 9)', "a name and an ordinal that disagree"),
]


def self_test(module, files):
    failures = []
    by_base = {os.path.basename(p): t for p, t in files.items()}
    for base, old, new, what in BREAKAGES:
        if base not in by_base:
            continue
        text = by_base[base]
        if old not in text:
            failures.append(f"self-test: {base} no longer holds {old!r} ({what})")
            continue
        checker = Checker(module)
        checker.check(base, text.replace(old, new, 1))
        if not checker.errors:
            failures.append(f"self-test: {what} in {base} is not caught")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--exports", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    module = Module(args.exports, args.header)
    files = {p: open(p, encoding="utf-8").read() for p in args.files}
    problems = self_test(module, files) if args.self_test else []
    checker = Checker(module)
    for path, text in files.items():
        checker.check(path, text)
    problems += checker.errors
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    print(f"declarations: {len(files)} files agree with the export list and the header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
