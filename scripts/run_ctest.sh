#!/usr/bin/env bash
# usage: run_ctest.sh BUILD_DIR CTEST_ARGUMENTS...
# Runs ctest, then lists every test it skipped with the reason the test gave,
# which ctest itself keeps in BUILD_DIR's test log and never prints. The exit
# status is ctest's.
set -uo pipefail

build_dir="${1:?usage: $0 BUILD_DIR CTEST_ARGUMENTS...}"
shift
log="$build_dir/Testing/Temporary/LastTest.log"
started=$(mktemp)
trap 'rm -f "$started"' EXIT

ctest "$@"
status=$?

# A log older than this run belongs to an earlier one.
if [ -f "$log" ] && [ "$log" -nt "$started" ]; then
  bash "$(dirname "$0")/skipped_tests.sh" "$log" || true
fi
exit "$status"
