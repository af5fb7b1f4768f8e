#!/usr/bin/env bash
# The list of skipped tests after a ctest run, on a test log written here: a
# GoogleTest skip gives its message, another test its output, and neither a
# passed nor a failed test is listed, even one whose output looks like a
# skip. Then the wrapper around ctest, with a ctest of its own on PATH: it
# keeps ctest's exit status and ignores a log an earlier run left. Last, the
# check that every skip in the sources gives its reason.
set -euo pipefail

scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

expect_same() {  # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    failures=$((failures + 1))
  fi
}

dashes=----------------------------------------------------------
cat >"$scratch/LastTest.log" <<EOF
Start testing: Dec 19 04:53 UTC
$dashes
3/9 Testing: Suite.SkipsWithTwoLines
3/9 Test: Suite.SkipsWithTwoLines
Command: "bin/t" "--gtest_filter=Suite.SkipsWithTwoLines"
Directory: /b/tests
"Suite.SkipsWithTwoLines" start time: Dec 19 04:53 UTC
Output:
$dashes
Running main() from gmock_main.cc
[ RUN      ] Suite.SkipsWithTwoLines
/src/t.cpp:12: Skipped
the open-file limit is too low
for this run

[  SKIPPED ] Suite.SkipsWithTwoLines (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Suite.SkipsWithTwoLines
<end of output>
Test time =   0.01 sec
$dashes
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
"Suite.SkipsWithTwoLines" end time: Dec 19 04:53 UTC
$dashes

4/9 Testing: Suite.Passes
4/9 Test: Suite.Passes
Output:
$dashes
[ RUN      ] Suite.Passes
[       OK ] Suite.Passes (0 ms)
<end of output>
Test time =   0.01 sec
$dashes
Test Passed.
$dashes

5/9 Testing: Suite.FailsSayingSkipped
5/9 Test: Suite.FailsSayingSkipped
Output:
$dashes
[ RUN      ] Suite.FailsSayingSkipped
note: Skipped
[  FAILED  ] Suite.FailsSayingSkipped (0 ms)
<end of output>
Test time =   0.01 sec
$dashes
Test Failed.
$dashes

6/9 Testing: bench_faults_test.native_only
6/9 Test: bench_faults_test.native_only
Output:
$dashes
skipped under emulation: runs sensor-bench over a pseudo-terminal
<end of output>
Test time =   0.00 sec
$dashes
Test Pass Reason:
Skip regular expression found in output. Regex=[skipped under emulation]
$dashes

7/9 Testing: Suite.SkipsSilently
7/9 Test: Suite.SkipsSilently
Output:
$dashes
[ RUN      ] Suite.SkipsSilently
/src/t.cpp:30: Skipped

[  SKIPPED ] Suite.SkipsSilently (0 ms)
<end of output>
Test time =   0.01 sec
$dashes
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
$dashes

End testing: Dec 19 04:53 UTC
EOF

listed="Skipped tests and why:
  Suite.SkipsWithTwoLines
    the open-file limit is too low
    for this run
  bench_faults_test.native_only
    skipped under emulation: runs sensor-bench over a pseudo-terminal
  Suite.SkipsSilently
    (no reason given)"
expect_same "the skipped tests of a log" "$listed" \
  "$(bash "$scripts/skipped_tests.sh" "$scratch/LastTest.log")"

# A log without skips lists nothing.
sed -n '/^4\/9 Testing/,/^Test Passed/p' "$scratch/LastTest.log" \
  >"$scratch/passed.log"
expect_same "a log without skips" "" \
  "$(bash "$scripts/skipped_tests.sh" "$scratch/passed.log")"

# The wrapper, with a ctest that writes the log, says "ran" and exits 8.
mkdir -p "$scratch/bin" "$scratch/build/Testing/Temporary"
cat >"$scratch/bin/ctest" <<EOF
#!/usr/bin/env bash
cp "$scratch/LastTest.log" "$scratch/build/Testing/Temporary/LastTest.log"
echo "ran \$*"
exit 8
EOF
chmod +x "$scratch/bin/ctest"
status=0
output=$(PATH="$scratch/bin:$PATH" bash "$scripts/run_ctest.sh" \
  "$scratch/build" --preset default) || status=$?
expect_same "the wrapper's exit status" 8 "$status"
expect_same "the wrapper's output" "ran --preset default
$listed" "$output"

# A ctest that stops before writing a log: the old log is not read again.
cat >"$scratch/bin/ctest" <<'EOF'
#!/usr/bin/env bash
echo "No tests were found!!!"
exit 8
EOF
touch -d '1 hour ago' "$scratch/build/Testing/Temporary/LastTest.log"
status=0
output=$(PATH="$scratch/bin:$PATH" bash "$scripts/run_ctest.sh" \
  "$scratch/build" --preset default) || status=$?
expect_same "the wrapper's exit status without a log" 8 "$status"
expect_same "the wrapper without a new log" "No tests were found!!!" "$output"

# The check that every skip in the sources gives its reason, on a file with a
# reason over two lines and a skip without one.
mkdir -p "$scratch/tree"
printf '%s\n' 'void Skips() {' '  GTEST_SKIP()' '      << "why";' \
  '  GTEST_SKIP();' '}' >"$scratch/tree/skips.cpp"
status=0
output=$(bash "$(dirname "$0")/check_skip_messages.sh" "$scratch/tree") ||
  status=$?
expect_same "a skip without a reason" \
  "1 ./skips.cpp:4: GTEST_SKIP() without a reason" "$status $output"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "skipped tests listed with their reasons"
