#!/usr/bin/env bash
# Mutation check of the test suite and the fuzz targets: applies each mutant
# of scripts/mutants/mutants.txt, one at a time, to a scratch copy of the tree
# in build-mutants/tree/ (never to the working tree), builds it, runs the
# suite and every fuzz target, and reports which of them catch it. A mutant
# that nothing catches is a gap in the checks. Not part of CI: with the
# default two minutes per fuzz target it takes about 75 minutes.
#
# Environment: MUTANT_FUZZ_SECONDS (default 120) for each fuzz target and
# mutant; MUTANTS, names to run (default all); MUTANT_CHECK=1 only checks that
# every mutant applies. Exit status 1 when a mutant is not caught or does not
# apply.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
table=$root/scripts/mutants/mutants.txt
seconds=${MUTANT_FUZZ_SECONDS:-120}
only=${MUTANTS:-}
out=$root/build-mutants
tree=$out/tree
targets=(fuzz_text_line fuzz_modbus_answer fuzz_init_setting fuzz_rule_file
         fuzz_alarm_round)

# The table, parsed: one entry per mutant in these arrays.
names=() files=() froms=() tos=() breaks=()
parse_table() {
  local line key value n=-1 last=""
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in '' | '#'*) last=""; continue ;; esac
    key=${line%% *}
    value=${line#"$key"}
    value=${value# }
    case "$key" in
      mutant) n=$((n + 1)); names[n]=$value; files[n]=""; froms[n]=""
              tos[n]=""; breaks[n]=""; last="" ;;
      breaks) breaks[n]=$value ;;
      file) files[n]=$value ;;
      from | to)
        if [ "$last" = "$key" ]; then value=$'\n'$value
        elif [ "$key" = from ]; then froms[n]=""
        else tos[n]=""; fi
        if [ "$key" = from ]; then froms[n]+=$value; else tos[n]+=$value; fi
        last=$key ;;
      *) echo "mutants.txt: unknown key '$key'" >&2; exit 2 ;;
    esac
  done <"$table"
}

# The number of times $2 occurs in the text $1.
occurrences() {
  local text=$1 needle=$2 count=0
  while [[ $text == *"$needle"* ]]; do
    text=${text#*"$needle"}
    count=$((count + 1))
  done
  echo "$count"
}

selected() {
  [ -z "$only" ] && return 0
  local name
  for name in $only; do [ "$name" = "$1" ] && return 0; done
  return 1
}

# The tracked and new files of the working tree, modification times kept, so
# that a second run rebuilds only what changed.
copy_tree() {
  mkdir -p "$tree"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$tree"
}

build() {
  (cd "$tree" && cmake --build --preset default && cmake --build --preset fuzz) \
    >"$1" 2>&1
}

suite() {
  (cd "$tree" && ctest --preset default) >"$1" 2>&1
}

# Runs every fuzz target for $seconds at once, from its seeds and the corpus
# that the unmutated run gathered; prints the targets that found something.
fuzz_all() {
  local label=$1 work=$out/work/$1 t pids=() caught=()
  rm -rf "$work"
  mkdir -p "$work" "$out/artifacts/$label"
  for t in "${targets[@]}"; do
    mkdir -p "$work/$t" "$out/corpus/$t"
    "$tree/build-fuzz/bin/$t" -max_total_time="$seconds" \
      -artifact_prefix="$out/artifacts/$label/$t-" \
      "$work/$t" "$out/corpus/$t" "$tree/fuzz/corpus/$t" \
      >"$out/logs/$label.$t.log" 2>&1 &
    pids+=($!)
  done
  local i
  for i in "${!targets[@]}"; do
    if ! wait "${pids[i]}"; then caught+=("${targets[i]#fuzz_}"); fi
  done
  echo "${caught[*]:-}"
}

parse_table
mkdir -p "$out/logs"

# Every mutant must apply to the tree as it is.
status=0
for i in "${!names[@]}"; do
  selected "${names[i]}" || continue
  file=$root/${files[i]}
  if [ ! -f "$file" ] || [ "$(occurrences "$(<"$file")" "${froms[i]}")" != 1 ]; then
    echo "mutant ${names[i]}: its text is not in ${files[i]} exactly once" >&2
    status=1
  fi
done
if [ "${MUTANT_CHECK:-0}" = 1 ] || [ "$status" != 0 ]; then exit "$status"; fi

echo "== copying the tree to $tree"
copy_tree
if [ ! -d "$tree/build" ]; then
  (cd "$tree" && cmake --preset default) >"$out/logs/configure.log" 2>&1
fi
if [ ! -d "$tree/build-fuzz" ]; then
  (cd "$tree" && cmake --preset fuzz) >>"$out/logs/configure.log" 2>&1
fi

echo "== the unmutated tree: build, suite, fuzz targets ($seconds s)"
build "$out/logs/unmutated.build.log" ||
  { echo "the unmutated tree does not build" >&2; exit 1; }
suite "$out/logs/unmutated.suite.log" ||
  { echo "the suite fails on the unmutated tree" >&2; exit 1; }
found=$(fuzz_all unmutated)
if [ -n "$found" ]; then
  echo "fuzz targets fail on the unmutated tree: $found" >&2
  exit 1
fi
# What the unmutated run found is where every mutant's run starts.
for t in "${targets[@]}"; do
  cp -n "$out/work/unmutated/$t/"* "$out/corpus/$t/" 2>/dev/null || true
done

report=$out/report.md
{
  echo "| mutant | what it breaks | suite | fuzz targets |"
  echo "|---|---|---|---|"
} >"$report"
survivors=()
for i in "${!names[@]}"; do
  selected "${names[i]}" || continue
  name=${names[i]}
  file=$tree/${files[i]}
  original=$(<"$file")
  printf '%s\n' "${original/"${froms[i]}"/"${tos[i]}"}" >"$file"
  echo "== $name (${files[i]})"
  if ! build "$out/logs/$name.build.log"; then
    suite_result="does not build"
    fuzz_result=""
  else
    suite_result=caught
    suite "$out/logs/$name.suite.log" && suite_result=-
    fuzz_result=$(fuzz_all "$name")
  fi
  printf '%s\n' "$original" >"$file"
  echo "   suite: $suite_result   fuzz: ${fuzz_result:--}"
  echo "| $name | ${breaks[i]} | $suite_result | ${fuzz_result:--} |" >>"$report"
  if [ "$suite_result" != caught ] && [ -z "$fuzz_result" ]; then
    survivors+=("$name")
  fi
done
# The tree as it was, built, for the next run.
build "$out/logs/restored.build.log" || true

echo
cat "$report"
if [ ${#survivors[@]} -gt 0 ]; then
  echo "not caught: ${survivors[*]}"
  exit 1
fi
