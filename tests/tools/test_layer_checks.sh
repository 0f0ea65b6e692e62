#!/usr/bin/env bash
# The layer checks themselves, on a small tree of their own built with the program's walls
# (cmake/TolvaneLayers.cmake: the published layers and tools/check_includes.sh before the
# build) and judged by tools/check_layers.py after it: each way round the layers must fail
# with a message that names the file, what it reads and the rule, and a sound tree must pass.
# Run by ctest; needs cmake, ninja and a C++ compiler.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check_layers="$repo/tools/check_layers.py"
check_includes="$repo/tools/check_includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/src"
build="$work/build"
failures=0

# ---- the tree ----------------------------------------------------------------------------
mkdir -p "$src"/{core/platform,feeds,shell,timer,tests}
cat >"$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(LayerFixture CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include(${TOLVANE_LAYERS})
add_subdirectory(core/platform)
add_subdirectory(core)
add_subdirectory(feeds)
add_subdirectory(shell)
add_subdirectory(timer)
add_subdirectory(tests)
EOF
echo 'add_library(fx_platform_headers INTERFACE)
tolvane_publish_layer(fx_platform_headers platform core/platform)
add_library(fx_platform STATIC p.cpp)
target_link_libraries(fx_platform PUBLIC fx_platform_headers)' >"$src/core/platform/CMakeLists.txt"
echo 'add_library(fx_core STATIC c.cpp)
tolvane_publish_layer(fx_core core core/c.h)
target_link_libraries(fx_core PUBLIC fx_platform)' >"$src/core/CMakeLists.txt"
echo 'add_library(fx_feeds STATIC f.cpp)
tolvane_publish_layer(fx_feeds feeds feeds)
target_link_libraries(fx_feeds PUBLIC fx_core)' >"$src/feeds/CMakeLists.txt"
echo 'add_library(fx_shell STATIC s.cpp)
tolvane_publish_layer(fx_shell shell shell)
target_link_libraries(fx_shell PUBLIC fx_feeds)' >"$src/shell/CMakeLists.txt"
echo 'add_library(fx_timer STATIC t.cpp ${CMAKE_SOURCE_DIR}/core/platform/AtomicFile.cpp)
tolvane_publish_layer(fx_timer timer timer)
target_link_libraries(fx_timer PUBLIC fx_platform_headers)' >"$src/timer/CMakeLists.txt"
echo 'add_library(fx_tests STATIC x.cpp)
target_link_libraries(fx_tests PUBLIC fx_shell)' >"$src/tests/CMakeLists.txt"

echo '#pragma once
inline int P() { return 1; }' >"$src/core/platform/p.h"
echo '#include "core/platform/p.h"
int PP() { return P(); }' >"$src/core/platform/p.cpp"
echo '#pragma once
inline int Api() { return 2; }' >"$src/core/platform/ComponentApi.h"
echo '#pragma once
inline int Other() { return 3; }' >"$src/core/platform/Other.h"
echo 'int Atomic() { return 4; }' >"$src/core/platform/AtomicFile.cpp"
echo '#pragma once
#include "core/platform/p.h"
inline int C() { return P(); }' >"$src/core/c.h"
echo '#include "core/c.h"
int CC() { return C(); }' >"$src/core/c.cpp"
echo '#pragma once
#include "core/c.h"
inline int F() { return C(); }' >"$src/feeds/f.h"
echo '#include "feeds/f.h"
int FF() { return F(); }' >"$src/feeds/f.cpp"
echo '#pragma once
inline int S() { return 5; }' >"$src/shell/s.h"
echo '#include "feeds/f.h"
#include "shell/s.h"
int SS() { return S() + F(); }' >"$src/shell/s.cpp"
echo '#include "core/platform/ComponentApi.h"
int T() { return Api(); }' >"$src/timer/t.cpp"
echo '#include "shell/s.h"
int X() { return S(); }' >"$src/tests/x.cpp"

# ---- helpers -----------------------------------------------------------------------------
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_LAYERS="$repo/cmake/TolvaneLayers.cmake" \
    >/dev/null

report() {
    echo "FAILED: $1" >&2
    failures=$((failures + 1))
}

# expect <what> <expected exit code> <text the output must hold, or ""> -- command...
expect() {
    local what=$1 code=$2 text=$3
    shift 4
    local out rc=0
    out=$("$@" 2>&1) || rc=$?
    if [ "$rc" -ne "$code" ]; then
        report "$what: exit $rc, expected $code; it said:"$'\n'"$out"
    elif [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
        report "$what: the output lacks \"$text\"; it said:"$'\n'"$out"
    else
        echo "ok: $what"
    fi
}

# The tree builds, then the check after the build answers as expected.
build_and_check() {
    local what=$1 code=$2 text=$3 out
    if ! out=$(cmake --build "$build" 2>&1); then
        report "$what: the tree does not build:"$'\n'"$out"
        return
    fi
    expect "$what" "$code" "$text" -- "$check_layers" "$build"
}

# The build fails, at the include check before it.
build_fails() { expect "$1" 1 "$2" -- cmake --build "$build"; }

# Puts a file's first text back after a case.
keep() { cp "$src/$1" "$work/kept"; }
restore() { cp "$work/kept" "$src/$1"; }

# ---- after the build: what the compiler read -------------------------------------------------
expect "a tree not built yet" 1 "build first" -- "$check_layers" "$build"
build_and_check "a sound tree passes" 0 "read only files of the layers they may use"

keep feeds/f.cpp
printf '#define UP "../shell/s.h"\n#include UP\n' >>"$src/feeds/f.cpp"
build_and_check "a macro include from feeds/ into shell/" 1 \
    "feeds/f.cpp (target fx_feeds, layer feeds) reads shell/s.h of the layer shell: feeds may use only core/platform, core and feeds"
restore feeds/f.cpp
build_and_check "the same tree mended passes again" 0 ""

printf '#define UP "../shell/s.h"\n#include UP\n' >"$src/feeds/up.inl"
printf '#include "feeds/up.inl"\n' >>"$src/feeds/f.cpp"
build_and_check "a macro include in a .inl, reached through the published link" 1 \
    "feeds/f.cpp (target fx_feeds, layer feeds) reads shell/s.h of the layer shell (included by feeds/f.cpp -> feeds/up.inl)"
restore feeds/f.cpp
rm "$src/feeds/up.inl"

echo '#pragma once' >"$src/feeds/extra.h"
printf '#include "feeds/extra.h"\n' >>"$src/feeds/f.cpp"
build_and_check "a header of its own layer" 0 ""
restore feeds/f.cpp
rm "$src/feeds/extra.h"
expect "a record older than the sources" 1 "have changed since; build first" -- "$check_layers" "$build"

ln -s "$src/shell/s.h" "$work/s.h"
printf '#define ELSEWHERE "%s"\n#include ELSEWHERE\n' "$work/s.h" >>"$src/feeds/f.cpp"
build_and_check "a link outside the source folders to a header of shell/" 1 \
    "feeds/f.cpp (target fx_feeds, layer feeds) reads shell/s.h of the layer shell"
restore feeds/f.cpp

keep core/c.cpp
printf '#define DOWN(x) #x\n#define UP(x) DOWN(x)\n#include UP(../feeds/f.h)\n' >>"$src/core/c.cpp"
build_and_check "core reading feeds through a macro that makes the name" 1 \
    "core/c.cpp (target fx_core, layer core) reads feeds/f.h of the layer feeds: core may use only core/platform and core"
restore core/c.cpp

keep timer/t.cpp
printf '#include "core/platform/Other.h"\n' >>"$src/timer/t.cpp"
build_and_check "the timer reading a platform header that is not its own" 1 \
    "timer/t.cpp (target fx_timer, layer timer) reads core/platform/Other.h of the layer core/platform: timer may use only timer and, of the platform,"
restore timer/t.cpp
build_and_check "the mended tree passes at the end" 0 ""

expect "a folder that is no build" 2 "not a Ninja build folder" -- "$check_layers" "$work"

# ---- before the build: the text and the tree --------------------------------------------------
expect "the sound tree passes the text check" 0 "" -- "$check_includes" "$src"

printf '#/**/ include "../shell/s.h"\n' >"$src/feeds/up.inl"
build_fails "a comment inside the directive of a .inl" \
    'feeds/up.inl:1:#/**/ include "../shell/s.h": an include must not leave its folder'
printf '#import <../shell/s.h>\n' >"$src/feeds/up.inl"
build_fails "an #import that climbs" "feeds/up.inl:1:#import <../shell/s.h>"
rm "$src/feeds/up.inl"

ln -s ../shell/s.h "$src/feeds/s.h"
build_fails "a link in feeds/ to a header of shell/" "feeds/s.h is a symbolic link (to ../shell/s.h)"
rm "$src/feeds/s.h"

mkdir "$src/shell/core" && echo '// a copy' >"$src/shell/core/c.h"
build_fails "a folder named after a layer beside a file" \
    "shell/core/ is named after the layer core and stands beside shell/s.cpp"
rm -r "$src/shell/core"
build_and_check "the tree passes once more" 0 ""

if [ "$failures" -gt 0 ]; then
    echo "$failures case(s) of the layer checks failed" >&2
    exit 1
fi
echo "every case of the layer checks passed"
