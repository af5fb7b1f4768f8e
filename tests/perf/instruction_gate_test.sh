#!/usr/bin/env bash
# The instruction gate judges our own code only: run on the value-query
# cases against baselines made from their own counts, it passes when only
# the runtime's share grew, fails when our code grew by more than the limit,
# and skips (77) when the baseline names another compiler.
#
#   instruction_gate_test.sh CHECK_COUNTS ARGS...   (check_counts.sh's
#   --arch, --driver, --cxx and, for arm, --qemu and --plugin)
set -euo pipefail
check="$1"; shift
scratch="${TEST_TMPDIR:-$(mktemp -d)}/gate"
rm -rf "$scratch"; mkdir -p "$scratch"
cases=get_value

# A baseline of one column set, for the architecture the ARGS name.
arch=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[$i]}" = "--arch" ] && arch="${args[$((i + 1))]}"
done
[ -n "$arch" ] || { echo "no --arch among the arguments" >&2; exit 2; }

gate() {  # BASELINE: runs the check on it, prints its output, returns its exit
  local status=0
  bash "$check" "$@" --cases "$cases" --out "$scratch/out" >"$scratch/log" 2>&1 ||
    status=$?
  cat "$scratch/log"
  return "$status"
}
expect() {  # WANTED-EXIT WHAT BASELINE-FILE
  local wanted="$1" what="$2" file="$3" status=0
  gate "${args[@]}" --baseline "$file" || status=$?
  if [ "$status" -ne "$wanted" ]; then
    echo "FAILED: $what: exit $status, expected $wanted" >&2
    exit 1
  fi
  echo "ok: $what (exit $status)"
}
# scale OURS RUNTIME COMPILER: a baseline from the measured counts, our own
# and the runtime's divided by the factors given.
measured="$scratch/out/counts-$arch-split.tsv"
baseline_of() {
  local ours="$1" runtime="$2" compiler="$3" file="$scratch/baseline-$RANDOM.tsv"
  {
    echo "#! $arch compiler: $compiler"
    printf 'case\t%s\t%s:runtime\t%s:other\n' "$arch" "$arch" "$arch"
    awk -F'\t' -v OFS='\t' -v o="$ours" -v r="$runtime" \
      '{ print $1, int($2 / o), int($3 / r), $4 }' "$measured"
  } >"$file"
  echo "$file"
}

# A first run measures the cases; its baseline has none of them.
empty="$scratch/empty.tsv"
printf 'case\t%s\n' "$arch" >"$empty"
gate "${args[@]}" --baseline "$empty" >/dev/null || true
compiler=$(sed -n 's/^compiler: //p' "$scratch/log")
[ -s "$measured" ] && [ -n "$compiler" ] || {
  cat "$scratch/log"; echo "FAILED: the cases were not measured" >&2; exit 1; }

expect 0 "the runtime's share grew fivefold" "$(baseline_of 1 5 "$compiler")"
expect 1 "our own code grew by 10 %" "$(baseline_of 1.10 1 "$compiler")"
grep -q ' ! |' "$scratch/log" || {
  echo "FAILED: the grown case is not marked in the table" >&2; exit 1; }
expect 77 "a baseline of another compiler" "$(baseline_of 1.10 1 "g++ 0.0")"
grep -q 'baseline is of another compiler (g++ 0.0)' "$scratch/log" || {
  echo "FAILED: the skip does not name the baseline's compiler" >&2; exit 1; }
