#!/usr/bin/env bash
# Lintian, pedantic, on the Debian packages of one build tree (OUT/debs, by
# build_packages.sh): no error, warning, info, pedantic or experimental tag
# at all. A tag may only be overridden in the package's override file with a
# comment right above the override that says why.
# usage: lintian_packages.sh OUT
set -euo pipefail
out=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"

# Every override line follows a comment, or another override that follows
# one; a blank line ends the reason's reach.
for overrides in "$out"/root/usr/share/lintian/overrides/*; do
  [ -e "$overrides" ] || continue
  awk -v file="$(basename "$overrides")" '
    /^[[:space:]]*#/ { reason = 1; next }
    /^[[:space:]]*$/ { reason = 0; next }
    !reason { printf "FAIL: %s:%d: override without a reason comment: %s\n", file, NR, $0; bad = 1 }
    END { exit bad }' "$overrides" >&2 || exit 1
done

debs=("$out"/debs/*.deb)
status=0
# Lintian says it runs as root; that is no finding.
lintian --pedantic --display-info --display-experimental --tag-display-limit 0 \
  --fail-on error,warning,info,pedantic,experimental "${debs[@]}" \
  >"$out/lintian.log" 2> >(grep -v 'running with root privileges' >&2) || status=$?
cat "$out/lintian.log"
if [ $status -ne 0 ] || grep -qE '^[EWIPX]: ' "$out/lintian.log"; then
  fail "lintian (exit $status) on ${debs[*]##*/}"
fi
echo "lintian: nothing to say about ${debs[*]##*/}"
