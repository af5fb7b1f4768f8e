#!/usr/bin/env bash
# The Debian packages of one build tree, end to end: built afresh into a
# scratch folder, their control fields and contents inspected, then unpacked
# into a scratch root where the packaged sensor-bench loads the packaged
# plug-in and polls the packaged example sensors with their rule files.
# usage: check_packages.sh CPACK BUILD_DIR MULTIARCH VERSION EXAMPLES [RUNNER...]
# RUNNER: nothing natively, the emulator that runs the cross build's programs.
set -euo pipefail
cpack=$1 build_dir=$2 multiarch=$3 version=$4 examples=$5
shift 5
runner=("$@")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

arch=$(dpkg-architecture -t "$multiarch" -qDEB_HOST_ARCH 2>/dev/null)
# What `file` says of a shared object of each architecture.
declare -A machine=([amd64]='x86-64' [armhf]='ARM, EABI5' [arm64]='ARM aarch64')
plugin=usr/lib/$multiarch/general-temp-humid/plugins/libgeneral_temp_humid.so
doc=usr/share/doc/general-temp-humid/examples

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" \
  >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack"
fi
plugin_deb=$(ls "$scratch"/out/general-temp-humid_*_"$arch".deb)
tools_deb=$(ls "$scratch"/out/general-temp-humid-tools_*_"$arch".deb)
echo "built: $(basename "$plugin_deb") $(basename "$tools_deb")"

# FIELD must match PATTERN (an extended regular expression) or, with "!",
# must not.
expect_field() {
  local deb=$1 field=$2 negate=$3 pattern=$4 value
  value=$(dpkg-deb -f "$deb" "$field")
  if [[ $value =~ $pattern ]]; then
    [ "$negate" = "!" ] && fail "$(basename "$deb") $field '$value' matches /$pattern/"
  else
    [ "$negate" = "!" ] || fail "$(basename "$deb") $field '$value' does not match /$pattern/"
  fi
  return 0
}
for deb in "$plugin_deb" "$tools_deb"; do
  expect_field "$deb" Architecture = "^$arch\$"
  expect_field "$deb" Version = "^$version-[0-9]+\$"
  expect_field "$deb" Maintainer = '.'
  # Versioned library dependencies: what dpkg-shlibdeps writes.
  expect_field "$deb" Depends = 'libc6 \(>= [0-9.]+\)'
  expect_field "$deb" Depends = 'libstdc\+\+6 \(>= [0-9.]+\)'
  expect_field "$deb" Depends = 'libjsoncpp[0-9]+ \(>= [0-9.]+\)'
done
expect_field "$plugin_deb" Package = '^general-temp-humid$'
expect_field "$plugin_deb" Depends = 'libboost-regex1\.[0-9.]+'
# The plug-in needs nothing of the bench tools' libraries.
expect_field "$plugin_deb" Depends ! 'libmodbus'
expect_field "$tools_deb" Package = '^general-temp-humid-tools$'
expect_field "$tools_deb" Depends = 'libmodbus[0-9]+ \(>= [0-9.]+\)'

# Contents: exactly these files.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
expected_plugin_files=$( (echo "$plugin"; cd "$examples" && find . -type f | sed "s|^\./|$doc/|") | sort)
[ "$(files_of "$plugin_deb")" = "$expected_plugin_files" ] ||
  fail "plug-in package holds: $(files_of "$plugin_deb" | tr '\n' ' ')"
[ "$(files_of "$tools_deb")" = "$(printf 'usr/bin/sensor-bench\nusr/bin/sensor-sim')" ] ||
  fail "tools package holds: $(files_of "$tools_deb" | tr '\n' ' ')"

root=$scratch/root
dpkg-deb -x "$plugin_deb" "$root"
dpkg-deb -x "$tools_deb" "$root"
file -L "$root/$plugin" | grep -q "${machine[$arch]}" ||
  fail "not a ${machine[$arch]} library: $(file -L "$root/$plugin")"

# The installed bench host loads the installed plug-in (get_providers through
# dlopen) and polls the example sensors: every device publishes readings and
# throws nothing. (A round may time out on a loaded machine.)
rounds=2
if ! "${runner[@]}" "$root/usr/bin/sensor-bench" --plugin "$root/$plugin" \
  run "$root/$doc/bench.json" --rounds $rounds --interval 0 \
  >"$scratch/bench.log" 2>&1; then
  cat "$scratch/bench.log"
  fail "sensor-bench run"
fi
summaries=$(grep -E '^ *dev [0-9]+: rounds' "$scratch/bench.log") ||
  fail "no summary: $(cat "$scratch/bench.log")"
echo "$summaries"
if grep -vE "rounds $rounds, readings [1-9][0-9]*, .*exceptions 0\$" <<<"$summaries"; then
  fail "a device published nothing or threw"
fi
echo "packages ok: $arch"
