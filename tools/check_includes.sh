#!/usr/bin/env bash
# Fails, before anything is compiled, on what could walk around the layers
# (docs/architecture.md): the build lets each target see only the headers of its own layer
# and those below it, but a compiler finds a quoted include beside the including file
# first. So, in the source folders (core feeds shell timer tests bench):
# - no include climbs with ".." or starts at "/": every include names its file from the
#   source root ("core/mUtil.h") or from its own folder downwards (files of any name, and
#   #import, #include_next and comments inside the directive alike);
# - no symbolic link: a link in feeds/ to a header of shell/ would be published with feeds/;
# - no folder named after a layer beside a file: shell/core/mUtil.h would be found before
#   core/mUtil.h by every "core/..." include of a file in shell/ (tests/fixtures, data that
#   is read at run time and never compiled, may hold such folders).
# What the compiler really read (macro includes among them) is checked after the build by
# tools/check_layers.py. Usage: tools/check_includes.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layers=(core feeds shell timer tests bench)
folders=()
for f in "${layers[@]}"; do [ -d "$f" ] && folders+=("$f"); done

status=0
fail() {
    echo "check_includes.sh: $*" >&2
    status=1
}

# The directive, with spaces or /* */ comments anywhere between its parts.
gap='(?:\s|/\*.*?\*/)*'
directive="^${gap}#${gap}(?:include|include_next|import)${gap}"
while IFS= read -r hit; do
    fail "$hit: an include must not leave its folder; name the header from the source root"
done < <(grep -rnIP "${directive}(?:[<\"](?:[^\">]*/)?\.\.(?:/|[\">])|[<\"]/)" "${folders[@]}" || true)

while IFS= read -r link; do
    fail "$link is a symbolic link (to $(readlink "$link")); a link can carry a file of another layer past the walls: put the file itself here"
done < <(find "${folders[@]}" -type l | sort)

while IFS= read -r dir; do
    name=$(basename "$dir")
    parent=$(dirname "$dir")
    mapfile -t files < <(find "$parent" -maxdepth 1 -type f ! -name CMakeLists.txt | sort)
    [ ${#files[@]} -eq 0 ] && continue
    # Name a file that includes through the folder's name, if one does.
    beside=$(grep -lP "${directive}\"$name/" "${files[@]}" | head -n 1 || true)
    fail "$dir/ is named after the layer $name and stands beside ${beside:-${files[0]}}: a quoted \"$name/...\" include there would find $dir/ before the layer's own folder; rename the folder"
done < <(find "${folders[@]}" -mindepth 1 \( -path tests/fixtures -prune -o -type d \( -name core -o -name feeds -o -name shell -o -name timer -o -name tests -o -name bench \) -print \) | sort)

exit $status
