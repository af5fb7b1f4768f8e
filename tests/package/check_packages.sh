#!/usr/bin/env bash
# The Debian packages of one build tree (build_packages.sh made them into
# OUT/debs and unpacked them into OUT/root): their control fields, changelog,
# copyright and contents; then the unpacked sensor-bench, away from the build
# tree, finds and loads the unpacked plug-in by itself and polls the packaged
# example sensors with their rule files.
# usage: check_packages.sh OUT BUILD_DIR MULTIARCH VERSION EXAMPLES [RUNNER...]
# RUNNER: nothing natively, the emulator that runs the cross build's programs.
set -euo pipefail
out=$1 build_dir=$2 multiarch=$3 version=$4 examples=$5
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
doc=usr/share/doc/general-temp-humid
tools_doc=usr/share/doc/general-temp-humid-tools
plugin_deb=$(ls "$out"/debs/general-temp-humid_*_"$arch".deb)
tools_deb=$(ls "$out"/debs/general-temp-humid-tools_*_"$arch".deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The unpacked packages, copied out of the build tree: what the programs
# find from there is theirs, whatever the build tree holds.
cp -a "$out/root" "$scratch/installed"
root=$(realpath "$scratch/installed")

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
  expect_field "$deb" Source = '^general-temp-humid$'
  # A person or a group with a deliverable address, never root.
  expect_field "$deb" Maintainer = '^[^<>@]*[^ <>@] <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$'
  expect_field "$deb" Maintainer ! 'root|localhost'
  # Versioned library dependencies: what dpkg-shlibdeps writes.
  expect_field "$deb" Depends = 'libc6 \(>= [0-9.]+\)'
  expect_field "$deb" Depends = 'libstdc\+\+6 \(>= [0-9.]+\)'
  expect_field "$deb" Depends = 'libjsoncpp[0-9]+ \(>= [0-9.]+\)'
done
expect_field "$plugin_deb" Package = '^general-temp-humid$'
# The text-line fields are found without Boost.Regex.
expect_field "$plugin_deb" Depends ! 'libboost'
# The plug-in needs nothing of the bench tools' libraries.
expect_field "$plugin_deb" Depends ! 'libmodbus'
expect_field "$tools_deb" Package = '^general-temp-humid-tools$'
expect_field "$tools_deb" Depends = 'libmodbus[0-9]+ \(>= [0-9.]+\)'
# The tools load the plug-in of their own build: exactly its version.
plugin_version=$(dpkg-deb -f "$plugin_deb" Version)
expect_field "$tools_deb" Depends "=" "(^|, )general-temp-humid \\(= ${plugin_version//./\\.}\\)(,|\$)"
# sensor-bench report inlines the charting library it reads from there.
expect_field "$tools_deb" Depends = '(^|, )libjs-dygraphs(,|$)'
expect_field "$plugin_deb" Depends ! 'libjs-dygraphs'

# Contents: exactly these files.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
expected_plugin_files=$( (
  echo "$plugin"
  printf '%s\n' "$doc/README.md.gz" "$doc/changelog.Debian.gz" "$doc/copyright" \
    "$doc/configuration.md.gz" "$doc/host-integration.md.gz" "$doc/bench-guide.md.gz" \
    usr/share/lintian/overrides/general-temp-humid
  cd "$examples" && find . -type f | sed "s|^\./|$doc/examples/|"
) | sort)
expected_tools_files=$(printf '%s\n' usr/bin/sensor-bench usr/bin/sensor-sim \
  usr/share/bash-completion/completions/sensor-bench \
  usr/share/bash-completion/completions/sensor-sim \
  "$tools_doc/changelog.Debian.gz" "$tools_doc/copyright" \
  usr/share/lintian/overrides/general-temp-humid-tools \
  usr/share/man/man1/sensor-bench.1.gz usr/share/man/man1/sensor-sim.1.gz | sort)
[ "$(files_of "$plugin_deb")" = "$expected_plugin_files" ] ||
  fail "plug-in package holds: $(files_of "$plugin_deb" | tr '\n' ' ')"
[ "$(files_of "$tools_deb")" = "$expected_tools_files" ] ||
  fail "tools package holds: $(files_of "$tools_deb" | tr '\n' ' ')"
file -L "$root/$plugin" | grep -q "${machine[$arch]}" ||
  fail "not a ${machine[$arch]} library: $(file -L "$root/$plugin")"
[ "$(readlink "$root/usr/share/bash-completion/completions/sensor-sim")" = sensor-bench ] ||
  fail "sensor-sim's completion is not a link to sensor-bench's"

# The installed documentation is a site's: how to configure, load and
# commission the plug-in, never how to build, test or develop it.
for page in "$root/$doc"/*.md.gz; do
  developer=$(zcat "$page" | grep -nE 'build(-[a-z0-9]+)?/|make (test|build|fuzz|mutants|tidy|format)|ctest|fuzz|mutant|sanitiz|CONTRIBUTING|cmake --preset' || true)
  [ -z "$developer" ] || fail "$(basename "$page") speaks of development: $developer"
done

# Each package's changelog is Debian's, for the package's own version.
for deb in "$plugin_deb" "$tools_deb"; do
  package=$(dpkg-deb -f "$deb" Package)
  zcat "$root/usr/share/doc/$package/changelog.Debian.gz" >"$scratch/changelog"
  changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
  [ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "$package: changelog is for $changelog_version"
done
# The copyright file names the licence of all that makes the binaries: the
# project's, the header libraries compiled in, the libraries linked.
for license in 'Expat' 'BSL-1.0' 'BSD-3-Clause' 'public-domain or Expat' \
  'LGPL-2.1+' 'GPL-3+ with GCC-Runtime-Library-3.1 exception'; do
  for package in general-temp-humid general-temp-humid-tools; do
    grep -qxF "License: $license" "$root/usr/share/doc/$package/copyright" ||
      fail "$package: copyright names no licence $license"
  done
done

# The default plug-in is found beside the program, never where it was built:
# the build tree's for the built program, the unpacked package's for the
# unpacked one, although the build tree's exists; and the package's place
# for a program installed without its plug-in.
mkdir -p "$scratch/tools-only"
dpkg-deb -x "$tools_deb" "$scratch/tools-only"
tools_only=$(realpath "$scratch/tools-only")
default_plugin_of() {
  "${runner[@]}" "$1" --help | sed -n 's/^ *--plugin TEXT=\([^ ]*\).*/\1/p'
}
while read -r program expected; do
  default=$(default_plugin_of "$program")
  [ "$default" = "$expected" ] ||
    fail "$program: default plug-in '$default', expected '$expected'"
done <<EOF
$build_dir/bin/sensor-bench $build_dir/lib/libgeneral_temp_humid.so
$root/usr/bin/sensor-bench $root/$plugin
$tools_only/usr/bin/sensor-bench $tools_only/$plugin
EOF
if "${runner[@]}" "$tools_only/usr/bin/sensor-bench" run "$root/$doc/examples/bench.json" \
  --rounds 1 >"$scratch/no-plugin.log" 2>&1; then
  fail "ran without a plug-in: $(cat "$scratch/no-plugin.log")"
fi
grep -qF "$tools_only/$plugin" "$scratch/no-plugin.log" ||
  fail "the load error does not name the missing plug-in: $(cat "$scratch/no-plugin.log")"

# The unpacked bench host, given no --plugin, loads the unpacked plug-in
# (get_providers through dlopen; the dynamic linker's LD_DEBUG names the file)
# and polls the example sensors: every device publishes readings and throws
# nothing. (A round may time out on a loaded machine.)
rounds=2
if ! LD_DEBUG=files "${runner[@]}" "$root/usr/bin/sensor-bench" \
  run "$root/$doc/examples/bench.json" --rounds $rounds --interval 0 \
  >"$scratch/bench.log" 2>"$scratch/loader.log"; then
  cat "$scratch/bench.log" "$scratch/loader.log"
  fail "sensor-bench run"
fi
loaded=$(sed -n 's/.*file=\([^ ]*libgeneral_temp_humid\.so\).*/\1/p' "$scratch/loader.log" | sort -u)
[ "$loaded" = "$root/$plugin" ] || fail "loaded the plug-in '$loaded', expected '$root/$plugin'"
echo "loaded by default: $loaded"
summaries=$(grep -E '^ *dev [0-9]+: rounds' "$scratch/bench.log") ||
  fail "no summary: $(cat "$scratch/bench.log")"
echo "$summaries"
if grep -vE "rounds $rounds, readings [1-9][0-9]*, .*exceptions 0\$" <<<"$summaries"; then
  fail "a device published nothing or threw"
fi
# The unpacked sensor-bench reports on a trace with the charting library
# of the installed libjs-dygraphs, which its package depends on.
"${runner[@]}" "$root/usr/bin/sensor-bench" run "$root/$doc/examples/bench.json" \
  --rounds 2 --interval 0 --trace "$scratch/bench.trace" >/dev/null ||
  fail "sensor-bench run --trace"
"${runner[@]}" "$root/usr/bin/sensor-bench" report "$scratch/bench.trace" \
  -o "$scratch/report.html" >"$scratch/report.log" 2>&1 ||
  fail "sensor-bench report: $(cat "$scratch/report.log")"
grep -q 'Dygraph' "$scratch/report.html" || fail "the report holds no dygraphs"
echo "packages ok: $arch"
