#!/usr/bin/env python3
"""Checks the include directions of the engine and the service against the
modules' declared dependencies.

Every module folder under moor-core/ and moor-desktop/ declares, in its
CMakeLists.txt, `moor_module(NAME <module> ... DEPS <module>...)`. This check
fails, naming the file and line, when:
  - a source of a module includes a header of another module that the module
    does not declare in DEPS (directly);
  - the declared dependencies form a cycle, or name a module that does not
    exist, or an engine module names a service module;
  - a source includes curl, libssh2, OpenSSL or SQLite outside the modules
    that own that library, or a module that does not own one links it.
Test code is not checked: *_test.cpp, *_fuzz.cpp, *_bench.cpp, moor-core/testing/,
the journeys, and headers that only such files include (fixtures, test
support). Dependencies that are declared but not included are only reported.

Usage: scripts/check-module-graph.py [--suggest] [repository root]
  --suggest  also prints, for each module whose includes differ from its DEPS,
             the DEPS line its includes call for (to paste after moving code).
"""

import os
import re
import sys

LAYERS = ("moor-core", "moor-desktop")
PROGRAM = "quillmoor"
TEST_FOLDERS = ("moor-core/testing", "quillmoor/journey")
TEST_SUFFIXES = ("_test.cpp", "_fuzz.cpp", "_bench.cpp")

# The modules that wrap each library: only they include its headers and link
# it. The library's CMake targets are the names a module's LIBS may carry.
OWNERS = {
    "curl": {
        "headers": ("curl/",),
        "targets": ("CURL::libcurl",),
        "modules": {"moor-core/curl"},
    },
    "libssh2": {
        "headers": ("libssh2.h", "libssh2_sftp.h", "libssh2_publickey.h"),
        "targets": ("PkgConfig::LIBSSH2",),
        "modules": {"moor-core/ssh", "moor-core/sftp"},
    },
    "OpenSSL": {
        "headers": ("openssl/",),
        "targets": ("OpenSSL::SSL", "OpenSSL::Crypto"),
        "modules": {"moor-core/crypto"},
    },
    "SQLite": {
        "headers": ("sqlite3.h",),
        "targets": ("SQLite::SQLite3",),
        "modules": {"moor-desktop/catalog"},
    },
}

# Declared dependency cycles that are known and tolerated for now, each as the
# sorted list of its modules. Keep it empty.
ALLOWED_CYCLES = []

KEYWORDS = {"NAME", "TARGET", "LABELS", "DEPS", "LIBS", "TEST_LIBS", "TEST_WRAPPER", "SUBDIRS"}
QUOTED_INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
ANGLE_INCLUDE = re.compile(r"\s*#\s*include\s+<([^>]+)>")


class Module:
    def __init__(self, path, cmake, line):
        self.path = path  # from the repository root
        self.cmake = cmake
        self.line = line
        self.deps = {}  # module path -> line of the CMakeLists
        self.libs = []
        self.subdirs = []
        self.declared = False  # NAME form: a library of its own with DEPS


def layer_of(path):
    return path.split("/", 1)[0]


def parse_modules(root, errors):
    modules = {}
    for top in LAYERS + (PROGRAM,):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            if "CMakeLists.txt" not in files:
                continue
            rel = os.path.relpath(folder, root)
            cmake = os.path.join(rel, "CMakeLists.txt")
            with open(os.path.join(root, cmake), encoding="utf-8") as f:
                text = f.read()
            call = re.search(r"moor_module\((.*?)\)", text, re.S)
            if not call:
                continue
            start_line = text.count("\n", 0, call.start()) + 1
            module = Module(rel, cmake, start_line)
            key = None
            for match in re.finditer(r'"[^"]*"|[^\s]+', call.group(1)):
                token = match.group(0)
                line = start_line + call.group(1).count("\n", 0, match.start())
                if token in KEYWORDS:
                    key = token
                    if key == "NAME":
                        module.declared = True
                    continue
                if key == "DEPS":
                    dep = token if token.startswith(tuple(l + "/" for l in LAYERS)) else layer_of(rel) + "/" + token
                    module.deps[dep] = line
                elif key == "LIBS":
                    module.libs.append((token, line))
                elif key == "SUBDIRS":
                    module.subdirs.append(token)
                elif key == "NAME" and layer_of(rel) + "/" + token != rel:
                    errors.append(f"{cmake}:{line}: NAME {token} does not match the folder {rel}")
            if layer_of(rel) in LAYERS and not module.declared:
                errors.append(f"{cmake}:{start_line}: module {rel} has no NAME and DEPS of its own")
            modules[rel] = module
    return modules


def owner_of(path, modules):
    """The module a file belongs to: the nearest module folder above it, where
    a folder between them must be one of that module's SUBDIRS."""
    folder = os.path.dirname(path)
    inner = []
    while folder:
        if folder in modules:
            module = modules[folder]
            if not inner or (len(inner) == 1 and inner[0] in module.subdirs):
                return module
            return None
        inner.insert(0, os.path.basename(folder))
        folder = os.path.dirname(folder)
    return None


def is_test_path(path):
    return path.endswith(TEST_SUFFIXES) or path.startswith(tuple(f + "/" for f in TEST_FOLDERS))


def read_sources(root):
    sources = {}
    for top in LAYERS + (PROGRAM,):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                quoted, angle = [], []
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    for number, text in enumerate(f, 1):
                        m = QUOTED_INCLUDE.match(text)
                        if m:
                            quoted.append((m.group(1), number))
                        m = ANGLE_INCLUDE.match(text)
                        if m:
                            angle.append((m.group(1), number))
                sources[rel] = (quoted, angle)
    return sources


def production_files(sources, modules):
    """The .cpp files built into the libraries and every header they reach."""
    pending = [p for p in sources if p.endswith(".cpp") and not is_test_path(p) and owner_of(p, modules)]
    seen = set()
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        for header, _ in sources[path][0]:
            if header in sources and header not in seen and not is_test_path(header):
                pending.append(header)
    return seen


def find_cycles(modules):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(modules[v].deps):
            if w not in modules:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(modules):
        if v not in index:
            visit(v)
    return cycles


def library_of(header):
    for name, owner in OWNERS.items():
        if header.startswith(owner["headers"]):
            return name
    return None


def check(root):
    errors, notes = [], []
    modules = parse_modules(root, errors)
    sources = read_sources(root)
    production = production_files(sources, modules)
    needed = {path: set() for path in modules}

    for path, module in sorted(modules.items()):
        for dep, line in sorted(module.deps.items()):
            if dep not in modules or not modules[dep].declared:
                errors.append(f"{module.cmake}:{line}: {path} depends on {dep}, which is not a module")
            elif layer_of(path) == "moor-core" and layer_of(dep) != "moor-core":
                errors.append(f"{module.cmake}:{line}: the engine module {path} cannot depend on {dep}")
            elif dep == path:
                errors.append(f"{module.cmake}:{line}: {path} depends on itself")
        for target, line in module.libs:
            for name, owner in OWNERS.items():
                if target in owner["targets"] and path not in owner["modules"]:
                    errors.append(f"{module.cmake}:{line}: {path} links {target}; {name} belongs to "
                                  + ", ".join(sorted(owner["modules"])))

    for path in sorted(production):
        module = owner_of(path, modules)
        if module is None:
            continue
        quoted, angle = sources[path]
        if module.declared:
            for header, line in quoted:
                target = owner_of(header, modules)
                if target is None or target is module or not target.declared:
                    continue
                needed[module.path].add(target.path)
                if target.path not in module.deps:
                    errors.append(f"{path}:{line}: {module.path} includes {header}, but {target.path} "
                                  f"is not in its DEPS ({module.cmake})")
        for header, line in angle:
            name = library_of(header)
            if name and module.path not in OWNERS[name]["modules"]:
                errors.append(f"{path}:{line}: <{header}> belongs to {name}, which only "
                              + ", ".join(sorted(OWNERS[name]["modules"])) + " may include")

    for cycle in find_cycles(modules):
        if cycle in ALLOWED_CYCLES:
            notes.append("allowed cycle: " + " -> ".join(cycle))
            continue
        first = modules[cycle[0]]
        edges = [f"{a} -> {b}" for a in cycle for b in sorted(modules[a].deps) if b in cycle]
        errors.append(f"{first.cmake}:{first.line}: the declared dependencies form a cycle: " + "; ".join(edges))

    for path, module in sorted(modules.items()):
        for dep, line in sorted(module.deps.items()):
            if dep in modules and dep not in needed[path]:
                notes.append(f"{module.cmake}:{line}: {path} declares {dep} but includes none of its headers")
    suggestions = []
    for path, module in sorted(modules.items()):
        if module.declared and needed[path] != set(module.deps):
            layer = layer_of(path) + "/"
            names = sorted(d[len(layer):] if d.startswith(layer) else d for d in needed[path])
            suggestions.append(f"{module.cmake}: DEPS " + " ".join(names))
    return errors, notes, suggestions


def main():
    args = sys.argv[1:]
    suggest = "--suggest" in args
    args = [a for a in args if a != "--suggest"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    errors, notes, suggestions = check(os.path.abspath(root))
    if suggest:
        for line in suggestions:
            print("suggest: " + line)
    for note in notes:
        print("note: " + note)
    for error in errors:
        print("error: " + error, file=sys.stderr)
    if errors:
        print(f"module graph: {len(errors)} error(s)", file=sys.stderr)
        return 1
    print("module graph: include directions match the declared dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
