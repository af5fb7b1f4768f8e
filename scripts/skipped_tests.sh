#!/usr/bin/env bash
# usage: skipped_tests.sh LAST_TEST_LOG
# The tests a ctest run skipped, each with its reason: for a GoogleTest test
# the message of its GTEST_SKIP(), for any other test its output. Prints
# nothing when no test was skipped.
set -euo pipefail

awk '
  function flush() {
    if (name != "" && skipped) {
      if (reason == "") reason = "    (no reason given)\n"
      report = report "  " name "\n" reason
      count++
    }
    name = ""; skipped = 0; reason = ""; gtest = ""; gtest_skip = 0; plain = ""
  }
  # A test'"'"'s record starts with "N/M Testing: NAME".
  /^[0-9]+\/[0-9]+ Testing: / {
    flush()
    name = $0
    sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
    in_output = 0; in_skip = 0
    next
  }
  name == "" { next }
  /^Output:$/ { in_output = 1; getline; next }  # the dashes under it
  in_output && /^<end of output>$/ { in_output = 0; next }
  in_output {
    # GoogleTest: "FILE:LINE: Skipped", the message, "[  SKIPPED ] NAME".
    if (in_skip) {
      if ($0 ~ /^\[  SKIPPED \] /) in_skip = 0
      else if ($0 != "") gtest = gtest "    " $0 "\n"
    } else if ($0 ~ /: Skipped$/) {
      in_skip = 1; gtest_skip = 1
    }
    if ($0 != "") plain = plain "    " $0 "\n"
    next
  }
  /^Test Pass Reason:$/ {
    getline
    if ($0 ~ /^Skip regular expression found/ || $0 ~ /^SKIP_RETURN_CODE/) {
      skipped = 1
      reason = gtest_skip ? gtest : plain
    }
    next
  }
  END {
    flush()
    if (count > 0) printf "Skipped tests and why:\n%s", report
  }
' "${1:?usage: $0 LAST_TEST_LOG}"
