#!/usr/bin/env bash
# The length check on small trees of its own: a file of exactly the longest
# length passes, one a line longer fails naming it, in each folder it reads
# and for both kinds of file; files beside the shipped code are not read.
set -euo pipefail

check="$(cd "$(dirname "$0")" && pwd)/check_file_length.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A file of `count` lines at `path` under the case's tree.
lines_file() {
  mkdir -p "$tree/$(dirname "$1")"
  local line
  for ((line = 0; line < $2; line++)); do echo '// a line'; done >"$tree/$1"
}

# file | its lines | expected: "ok" or the text the failure must hold
cases=(
  'device/uni_data_device.cpp|400|ok'
  'tools/sensor-bench/run/run_loop.cpp|401|tools/sensor-bench/run/run_loop.cpp: 401 lines'
  'device/acquisition/poll.h|401|device/acquisition/poll.h: 401 lines'
  'config/reader.cpp|401|config/reader.cpp: 401 lines'
  'host/stand_in/loader.cpp|401|host/stand_in/loader.cpp: 401 lines'
  'plugin/entry.cpp|401|plugin/entry.cpp: 401 lines'
  'tests/long_test.cpp|900|ok'
  'tools/sensor-bench/report/assets/charts.js|900|ok'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file count expected <<<"$entry"
  tree="$scratch/tree"
  rm -rf "$tree"
  lines_file host/host.h 3
  lines_file "$file" "$count"
  status=0
  output=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ "$expected" = ok ]; then
    if [ "$status" -ne 0 ]; then
      echo "FAIL: $file of $count lines should pass, got:"
      echo "$output"
      failures=$((failures + 1))
    fi
  elif [ "$status" -eq 0 ] || [[ "$output" != *"$expected"* ]]; then
    echo "FAIL: $file of $count lines should fail with '$expected', got" \
      "status $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "length check ok on every case"
