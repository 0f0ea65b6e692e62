#!/usr/bin/env bash
# Fails on an include that could walk around the layers. The build lets each target see only
# the headers of its own layer and those below it (docs/architecture.md), but a compiler finds
# a quoted include beside the including file first, so "../shell/frmMain.h" from feeds/ would
# still compile. Every include therefore names its file from the source root ("core/mUtil.h")
# or from its own folder downwards; none climbs with ".." or starts at "/".
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
while IFS= read -r hit; do
    echo "$hit: an include must not leave its folder; name the header from the source root" >&2
    status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?\.\.(/|[">])|^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/' \
    core feeds shell timer tests bench || true)
exit $status
