#!/usr/bin/env bash
# Runs a ThreadSanitizer-built program with the suite's suppressions and
# checks what the sanitizer said.
# Usage: expect_tsan.sh SUPPRESSIONS silent|race-in-matcher PROGRAM ARGS...
#   SUPPRESSIONS     the suppressions file, or "none"
#   silent           no report, and the program succeeds;
#   race-in-matcher  a data race is reported, with Boost.Regex's matcher in
#                    one of its stacks.
set -uo pipefail
suppressions="$1"
expect="$2"
shift 2
options="halt_on_error=0:exitcode=66"
if [ "$suppressions" != none ]; then
  options="suppressions=$suppressions:$options"
fi
output=$(TSAN_OPTIONS="$options" "$@" 2>&1)
status=$?
printf '%s\n' "$output"
case "$expect" in
  silent)
    if grep -q "ThreadSanitizer" <<<"$output" || [ "$status" != 0 ]; then
      echo "expected no report and success, got exit status $status"
      exit 1
    fi ;;
  race-in-matcher)
    if ! grep -q "WARNING: ThreadSanitizer: data race" <<<"$output"; then
      echo "expected a data race report"
      exit 1
    fi
    if ! grep -q "boost::re_detail_[0-9]*::perl_matcher" <<<"$output"; then
      echo "expected the race in Boost.Regex's matcher"
      exit 1
    fi ;;
  *) echo "usage: $0 SUPPRESSIONS silent|race-in-matcher PROGRAM ARGS..."; exit 2 ;;
esac
echo "ok: $expect"
