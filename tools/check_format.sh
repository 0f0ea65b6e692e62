#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says, and names the
# lines. Format a file with `clang-format -i <file>`, or only the lines of a change with
# `git clang-format`. Hand-laid tables stand between "// clang-format off" and "on".
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "check_format.sh: clang-format is missing (tools/setup.sh installs it)" >&2
    exit 2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked and new files alike; a file deleted but not yet staged is left out.
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | while IFS= read -r f; do
        [ -f "$f" ] && printf '%s\n' "$f"
    done)
else
    mapfile -t files < <(find core feeds shell timer tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "check_format.sh: the files above are not formatted; run clang-format -i on them" >&2
    exit 1
fi
echo "check_format.sh: ${#files[@]} files formatted as .clang-format says"
