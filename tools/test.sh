#!/usr/bin/env bash
# Installs what is missing, checks the format, builds, checks the layers against what the
# compiler read, and runs every test: the whole suite, then the engine's tests (core, feeds)
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)

# One format: a file that .clang-format would change fails the test command first.
tools/check_format.sh

tools/build.sh
# The files each object was compiled from, against the layers it may use.
tools/check_layers.py build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON >/dev/null
cmake --build build-asan
tools/check_layers.py build-asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs"
