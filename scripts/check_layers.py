#!/usr/bin/env python3
"""The layer check: every #include "..." in engine/, host/ and tools/ stays within the modules
cmake/layers.txt lets its file use (the rules are written at the top of that file). tests/, bench/
and fuzz/ use everything, but what they include must be in a module.

Prints one line per offending include, `file:line: <module> may not include <header> (<its module>)`,
and exits 1 when there is any.

    scripts/check_layers.py [--root DIR] [--table FILE]
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
CHECKED_TOPS = ("engine", "host", "tools")
USER_TOPS = ("tests", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(name):
    return name if name.split("/", 1)[0] in CHECKED_TOPS else "engine/" + name


class Layers:
    def __init__(self, path):
        self.uses = {}    # module -> modules on its line, in order
        self.allow = {}   # module -> modules of its temporary `allow` lines
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                words = raw.split("#", 1)[0].split()
                if not words:
                    continue
                if words[0] == "allow":
                    if len(words) < 3:
                        sys.exit(f"{path}:{number}: allow needs a module and what it may include")
                    self.allow.setdefault(words[1], []).extend(words[2:])
                    continue
                if words[0] in self.uses:
                    sys.exit(f"{path}:{number}: {words[0]} has two lines")
                for used in words[1:]:
                    if used not in self.uses:
                        sys.exit(f"{path}:{number}: {words[0]} uses {used}, which has no line above it")
                self.uses[words[0]] = words[1:]
        for module, names in self.allow.items():
            for name in [module] + names:
                if name not in self.uses:
                    sys.exit(f"{path}: allow names {name}, which has no line")
        # Longest folder first, so a module nested in another's folder owns its files.
        self.folders = sorted(((folder_of(m), m) for m in self.uses), key=lambda fm: -len(fm[0]))
        self._reach = {}

    def module_of(self, path):
        for folder, module in self.folders:
            if path.startswith(folder + "/"):
                return module
        return None

    def reach(self, module):
        """The module itself, everything it may use directly or through others, and the modules
        its own allow lines name (those grant their modules only, not what they use)."""
        if module not in self._reach:
            seen, todo = set(), [module]
            while todo:
                m = todo.pop()
                if m in seen:
                    continue
                seen.add(m)
                todo.extend(self.uses[m])
            self._reach[module] = seen | set(self.allow.get(module, []))
        return self._reach[module]


def kind_of(path):
    base = os.path.basename(path)
    if "/testing/" in path:
        return "testing"
    if re.search(r"_test\.(cpp|cc)$", base):
        return "test"
    return "code"


def owner_of(layers, path):
    """(module, kind) of a file: script glue of an engine module belongs to lua."""
    module = layers.module_of(path)
    kind = kind_of(path)
    if module and kind == "code" and path.startswith("engine/") and re.search(r"_lua\.(cpp|h)$", path):
        module = "lua"
    return module, kind


def describe(module, kind):
    return {"code": module, "test": module + " tests", "testing": module + " test support"}[kind]


def sources(root):
    for top in CHECKED_TOPS + USER_TOPS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def resolve(root, path, header):
    """The include as a path from the root: as written when it starts at a top folder, else beside
    the including file; None when it is neither (a generated or outside header)."""
    if header.split("/", 1)[0] in CHECKED_TOPS + USER_TOPS:
        return header
    beside = os.path.normpath(os.path.join(os.path.dirname(path), header)).replace(os.sep, "/")
    if os.path.exists(os.path.join(root, beside)):
        return beside
    return None


def check(root, layers):
    problems = []
    files = includes = 0
    for path in sources(root):
        files += 1
        top = path.split("/", 1)[0]
        user = top in USER_TOPS
        module, kind = owner_of(layers, path)
        if not user and module is None:
            problems.append(f"{path}:1: is in no module (give its folder a line in cmake/layers.txt)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                includes += 1
                header = resolve(root, path, match.group(1))
                if header is None or header.split("/", 1)[0] in USER_TOPS:
                    continue
                target = layers.module_of(header)
                if target is None:
                    problems.append(f"{path}:{number}: {header} is in no module")
                    continue
                target_kind = "testing" if "/testing/" in header else "code"
                if user:
                    continue
                if target_kind == "testing" and kind == "code":
                    problems.append(f"{path}:{number}: {module} may not include {header} "
                                    f"({describe(target, 'testing')}: tests only)")
                elif target not in layers.reach(module):
                    problems.append(f"{path}:{number}: {describe(module, kind)} may not include {header} "
                                    f"({describe(target, target_kind)})")
    return files, includes, problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", default=None)
    args = parser.parse_args()
    table = args.table or os.path.join(args.root, "cmake", "layers.txt")
    layers = Layers(table)
    files, includes, problems = check(args.root, layers)
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} include(s) break the layers of {table}")
        return 1
    print(f"layer check: {files} files, {includes} includes, all within the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
