#!/usr/bin/env python3
"""Checks the files the compiler read against the layers (docs/architecture.md, "Layers").

The build's walls (each target sees only the headers of its layers) and
tools/check_includes.sh (no include climbs out of its folder) judge include lines as
written; a macro include, a comment inside the directive, an included file of any name or a
link in a source folder gets round both. This check reads what the compiler recorded for
every object of a finished build (`ninja -t deps`, which keeps the compiler's dependency
files), resolves each path to the real file, and fails when a file of a layer reads a file
of a layer it may not use:

    core/platform < core < feeds < shell; timer on the platform's component interface
    only (ComponentApi.h, and MachineStore and AtomicFile, which it compiles in); tests
    above every layer, benchmarks above the tests.

An object belongs to the layer of the folder whose CMakeLists.txt made its target
(build/<folder>/CMakeFiles/<target>.dir/...), so a file of another folder compiled into a
target is judged by that target's layer. Files outside the source tree (the system, Qt,
GoogleTest) and files the build generated are not judged; a recorded file that does not
exist fails, since after a build only an include that walked through a link with ".." is
recorded that way.

Usage: tools/check_layers.py [BUILD_DIR]   (default: build; a finished Ninja build)
"""
import functools
import json
import os
import shlex
import subprocess
import sys

LAYERS = ("platform", "core", "feeds", "shell", "timer", "tests", "bench")
# The folder of each layer, from the source root; the longest match wins.
FOLDERS = {
    "core/platform": "platform",
    "core": "core",
    "feeds": "feeds",
    "shell": "shell",
    "timer": "timer",
    "tests": "tests",
    "bench": "bench",
}
MAY_USE = {
    "platform": {"platform"},
    "core": {"platform", "core"},
    "feeds": {"platform", "core", "feeds"},
    "shell": {"platform", "core", "feeds", "shell"},
    "timer": {"timer"},
    "tests": {"platform", "core", "feeds", "shell", "timer", "tests"},
    "bench": {"platform", "core", "feeds", "shell", "timer", "tests", "bench"},
}
# The timer's part of the platform: the component interface it speaks, and the two files
# it compiles in to register itself in the machine-wide store.
TIMER_PLATFORM_FILES = {
    "core/platform/ComponentApi.h",
    "core/platform/MachineStore.h",
    "core/platform/MachineStore.cpp",
    "core/platform/AtomicFile.h",
    "core/platform/AtomicFile.cpp",
}


# The layers as the map names them.
NAMES = {layer: "core/platform" if layer == "platform" else layer for layer in LAYERS}


def rule_text(layer):
    used = [NAMES[l] for l in LAYERS if l in MAY_USE[layer]]
    text = f"{NAMES[layer]} may use only " + (", ".join(used[:-1]) + " and " + used[-1] if len(used) > 1 else used[0])
    if layer == "timer":
        text += " and, of the platform, " + ", ".join(sorted(TIMER_PLATFORM_FILES))
    return text


def layer_of_folder(rel):
    """The layer of a path relative to the source root, or None."""
    best = None
    for folder, layer in FOLDERS.items():
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, layer)
    return best[1] if best else None


def allowed(layer, dep_layer, dep_rel):
    if dep_layer in MAY_USE[layer]:
        return True
    return layer == "timer" and dep_layer == "platform" and dep_rel in TIMER_PLATFORM_FILES


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                name, _, value = line.rstrip("\n").partition("=")
                if name.split(":")[0] == key:
                    return value
    except OSError:
        pass
    return None


def ninja(build, *args):
    done = subprocess.run(["ninja", "-C", build, *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"ninja {' '.join(args[:2])} failed: {done.stderr.strip() or done.stdout.strip()}")
    return done.stdout


def objects(build):
    """Every object file the build compiles, from its build graph."""
    found = []
    for line in ninja(build, "-t", "targets", "all").splitlines():
        path, _, rule = line.rpartition(": ")
        if rule.startswith(("CXX_COMPILER__", "C_COMPILER__")) and path.endswith(".o"):
            found.append(path)
    return found


def recorded_deps(build, objs):
    """{object: (state, [paths as recorded])} from the deps log."""
    deps = {}
    for start in range(0, len(objs), 200):
        current = None
        for line in ninja(build, "-t", "deps", *objs[start:start + 200]).splitlines():
            if not line.strip():
                current = None
            elif not line.startswith(" "):
                name, _, rest = line.partition(": ")
                state = "VALID" if rest.endswith("(VALID)") else "STALE" if rest.endswith("(STALE)") else "MISSING"
                current = name
                deps[name] = (state, [])
            elif current is not None:
                deps[current][1].append(line.strip())
    return deps


@functools.lru_cache(maxsize=None)
def compile_commands(build):
    """{object: (entry, argv)} from the build's compile_commands.json."""
    try:
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError):
        return {}
    commands = {}
    for entry in entries:
        argv = shlex.split(entry["command"]) if "command" in entry else list(entry.get("arguments", []))
        if "-o" in argv and argv.index("-o") + 1 < len(argv):
            commands[os.path.normpath(argv[argv.index("-o") + 1])] = (entry, argv)
    return commands


def opened_files(build, obj):
    """[(path as opened, [the files that led to it])] for every file the compiler opens for
    the object, by preprocessing its source again with -H; None when that cannot be done.
    Unlike the deps log, the paths are as the compiler opened them, so ".." after a link is
    resolved where it led."""
    found = compile_commands(build).get(os.path.normpath(obj))
    if found is None:
        return None
    entry, argv = found
    argv = list(argv)
    argv[argv.index("-o") + 1] = os.devnull
    argv[1:1] = ["-E", "-H"]
    done = subprocess.run(argv, cwd=entry["directory"], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    stack = [os.path.join(entry["directory"], entry["file"])]
    opened = [(stack[0], [])]
    for line in done.stderr.splitlines():
        dots, _, path = line.partition(" ")
        if not dots or set(dots) != {"."}:
            continue
        del stack[len(dots):]
        opened.append((os.path.join(entry["directory"], path), list(stack)))
        stack.append(opened[-1][0])
    return opened


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    me = "check_layers.py"
    if cache_value(build, "CMAKE_GENERATOR") != "Ninja":
        print(f"{me}: {build} is not a Ninja build folder (configure it with -G Ninja and build it first)",
              file=sys.stderr)
        return 2
    source = os.path.realpath(cache_value(build, "CMAKE_HOME_DIRECTORY"))
    build_real = os.path.realpath(build)

    def inside(path, root):
        return path == root or path.startswith(root + os.sep)

    try:
        objs = objects(build)
        deps = recorded_deps(build, objs)
    except (OSError, RuntimeError) as e:
        print(f"{me}: {e}", file=sys.stderr)
        return 2

    def show(real):
        return os.path.relpath(real, source) if inside(real, source) else real

    problems = []
    real_of = {}

    def real_path(path):
        if path not in real_of:
            real_of[path] = os.path.realpath(path) if os.path.exists(path) else ""
        return real_of[path]

    def broken(layer, path):
        """Why reading the file breaks the layer's rule, or None."""
        real = real_path(path)
        if not real:
            return "which is not there as recorded: an include went through a link and back up with '..'", ""
        if inside(real, build_real) or not inside(real, source):
            return None  # generated by the build, or not the project's
        rel = os.path.relpath(real, source)
        dep_layer = layer_of_folder(rel)
        if dep_layer is None:
            return "which is in no layer", ""
        if not allowed(layer, dep_layer, rel):
            return f"of the layer {NAMES[dep_layer]}", f": {rule_text(layer)}"
        return None

    for obj in objs:
        marker = "/CMakeFiles/"
        home = obj[:obj.find(marker)] if marker in obj else ""
        target = obj[obj.find(marker) + len(marker):].split("/")[0].removesuffix(".dir") if marker in obj else obj
        layer = layer_of_folder(home)
        if layer is None:
            problems.append(f"{obj}: its target {target} is made in the folder '{home or '.'}', which is no layer")
            continue
        state, paths = deps.get(obj, ("MISSING", []))
        if state != "VALID" or not paths:
            problems.append(f"{obj}: no up-to-date record of the files it was compiled from; "
                            f"build first (cmake --build {build})")
            continue
        recorded = [os.path.join(build, p) for p in paths]
        found = [(path, why) for path in recorded if (why := broken(layer, path))]
        if not found:
            continue
        what = f"(target {target}, layer {NAMES[layer]})"
        compiled = show(real_path(recorded[0]) or recorded[0])
        # Again with the paths as the compiler opened them, and the files that led there.
        opened = opened_files(build, obj)
        again = [(path, why, via) for path, via in opened or [] if (why := broken(layer, path))]
        if opened is not None and not again:
            # The sources as they stand now read nothing wrong: the record is older than they are.
            problems.append(f"{obj}: the files it was compiled from have changed since; build first "
                            f"(cmake --build {build})")
            continue
        if not again:
            problems.extend(f"{compiled} {what} reads {show(real_path(p) or p)} {why[0]}{why[1]}" for p, why in found)
            continue
        for path, why, via in again:
            chain = " -> ".join(show(real_path(p) or p) for p in via)
            through = f" (included by {chain})" if len(via) > 1 else ""
            problems.append(f"{compiled} {what} reads {show(real_path(path) or path)} {why[0]}{through}{why[1]}")

    for problem in dict.fromkeys(problems):
        print(f"{me}: {problem}", file=sys.stderr)
    if problems:
        print(f"{me}: {len(set(problems))} problem(s) with the layers of {build}, above (docs/architecture.md, "
              f"\"Layers\")", file=sys.stderr)
        return 1
    print(f"{me}: {len(objs)} objects in {build} read only files of the layers they may use")
    return 0


if __name__ == "__main__":
    sys.exit(main())
