#!/usr/bin/env bash
# The fixture of the package tests: the Debian packages of one build tree,
# built afresh into OUT/debs and unpacked together into the scratch root
# OUT/root, a stand-in for an installed system away from the build tree.
# usage: build_packages.sh CPACK BUILD_DIR OUT
set -euo pipefail
cpack=$1 build_dir=$2 out=$3

rm -rf "$out"
mkdir -p "$out/debs" "$out/root"
if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$out/cpack" \
  >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack" >&2
  exit 1
fi
mv "$out"/cpack/*.deb "$out/debs/"
rm -rf "$out/cpack"
for deb in "$out"/debs/*.deb; do
  dpkg-deb -x "$deb" "$out/root"
  echo "built: $(basename "$deb")"
done
