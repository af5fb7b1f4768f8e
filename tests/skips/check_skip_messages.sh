#!/usr/bin/env bash
# Every GTEST_SKIP() of ROOT's C++ files streams its reason (GTEST_SKIP() <<
# "why"), so that the list of skipped tests after a run says why each one
# did not run.
set -euo pipefail

cd "${1:?usage: $0 ROOT}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "no sources found"; exit 1; }

# A skip's statement runs from GTEST_SKIP() to its semicolon, over as many
# lines as it takes.
awk '
  FNR == 1 { open = 0 }
  !open && /GTEST_SKIP[[:space:]]*\(/ {
    open = 1; where = FILENAME ":" FNR; text = ""
    $0 = substr($0, index($0, "GTEST_SKIP"))
  }
  open {
    text = text $0
    if (index(text, ";")) {
      if (!index(text, "<<")) { print where ": GTEST_SKIP() without a reason"; bad++ }
      open = 0
    }
  }
  END { exit bad > 0 }
' "${files[@]}"
echo "every GTEST_SKIP() gives its reason"
