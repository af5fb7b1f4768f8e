#!/usr/bin/env bash
# Counts the instructions of every case of the count driver, per run, and
# compares them with the committed baseline: a case that grew by more than
# 3 % over its baseline, or has none, fails. Prints the table (case,
# baseline, now, change) and writes it, with the counts, under OUT.
#
#   check_counts.sh --arch x86_64 --driver PATH --baseline FILE --out DIR
#   check_counts.sh --arch arm --driver PATH --baseline FILE --out DIR \
#                   --qemu QEMU --plugin libinsn_count.so
#   ... --update    writes this architecture's counts into the baseline
#
# x86-64: the driver runs under callgrind with collection off; each case
# turns it on around its runs and dumps its counts under its name. The C
# library's string functions are pinned to their x86-64 baseline versions,
# so that the counts do not depend on the processor's extensions.
# arm: the driver runs under qemu-user with the counting plug-in, which
# writes one count per case in the order the driver prints its cases.
set -euo pipefail
export LC_ALL=C

arch="" driver="" baseline="" out="" qemu="" plugin="" update=0
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --driver) driver="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --qemu) qemu="$2"; shift 2 ;;
    --plugin) plugin="$2"; shift 2 ;;
    --update) update=1; shift ;;
    *) echo "check_counts.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$arch" ] || [ -z "$driver" ] || [ -z "$baseline" ] || [ -z "$out" ]; then
  echo "usage: check_counts.sh --arch x86_64|arm --driver PATH --baseline FILE --out DIR [--qemu QEMU --plugin SO] [--update]" >&2
  exit 2
fi

# The limit on growth, in percent.
limit=3

work="$out/counts-$arch"
rm -rf "$work"
mkdir -p "$work"
measured="$out/counts-$arch.tsv"
table="$out/counts-$arch.md"

# Runs the driver under the counter given as arguments, as ./count_driver
# from its own folder with a fixed environment: the program's name and
# environment lie on its stack, and where its buffers fall changes the paths
# the string functions take. The local time is UTC from its zone file: the
# cost of a local time stamp depends on the zone (docs/performance.md).
work="$(cd "$work" && pwd)"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
driver="$(absolute "$driver")"
if [ -n "$plugin" ]; then plugin="$(absolute "$plugin")"; fi
zone=/usr/share/zoneinfo/Etc/UTC
[ -f "$zone" ] || {
  echo "$zone is missing (tzdata): run scripts/install-deps.sh" >&2; exit 1; }
run_pinned() {
  local vars=(LC_ALL=C "TZ=:$zone")
  while [[ $# -gt 0 && "$1" == *=* ]]; do vars+=("$1"); shift; done
  (cd "$(dirname "$driver")" && env -i "${vars[@]}" "$@" "./$(basename "$driver")")
}

# One line per case: name, runs, instructions.
case "$arch" in
  x86_64)
    command -v valgrind >/dev/null || {
      echo "valgrind is missing: run scripts/install-deps.sh" >&2; exit 1; }
    hwcaps=-AVX,-AVX2,-AVX512F,-AVX512BW,-AVX512CD,-AVX512DQ,-AVX512VL
    hwcaps+=,-ERMS,-FSRM,-SSSE3,-SSE4_1,-SSE4_2,-BMI1,-BMI2,-LZCNT,-MOVBE
    hwcaps+=,-POPCNT,-RTM,-FMA,-F16C,-XSAVE,-XSAVEC,-AVX_Fast_Unaligned_Load
    hwcaps+=,-Fast_Unaligned_Copy,-Fast_Unaligned_Load,-Fast_Rep_String
    hwcaps+=,-Fast_Copy_Backward,-Prefer_No_VZEROUPPER,-Prefer_ERMS
    hwcaps+=,-Prefer_FSRM,-Slow_BSF
    run_pinned GLIBC_TUNABLES="glibc.cpu.hwcaps=$hwcaps" \
      "$(command -v valgrind)" --tool=callgrind \
      --collect-atstart=no --callgrind-out-file="$work/callgrind.out" \
      --log-file="$work/valgrind.log" >"$work/cases.txt" || {
      cat "$work/valgrind.log" >&2; exit 1; }
    # Each dump names its case; the driver's lines give the runs.
    for dump in "$work"/callgrind.out.*; do
      name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
      total=$(sed -n 's/^totals: //p' "$dump")
      printf '%s\t%s\n' "$name" "$total"
    done | sort >"$work/dumps.tsv"
    awk '$1 == "case" { print $2 "\t" $3 }' "$work/cases.txt" |
      sort | join -t $'\t' - "$work/dumps.tsv" >"$work/joined.tsv"
    ;;
  arm)
    [ -n "$qemu" ] && [ -n "$plugin" ] || {
      echo "arm counts need --qemu and --plugin" >&2; exit 2; }
    run_pinned "$qemu" -plugin "$plugin,out=$work/spans.txt" >"$work/cases.txt"
    awk '$1 == "case" { print $2 "\t" $3 }' "$work/cases.txt" |
      paste - "$work/spans.txt" >"$work/joined.tsv"
    ;;
  *) echo "check_counts.sh: no counts for $arch" >&2; exit 2 ;;
esac

# Every case the driver printed must have its count.
cases=$(grep -c '^case ' "$work/cases.txt" || true)
counted=$(awk -F'\t' 'NF == 3 && $3 != ""' "$work/joined.tsv" | wc -l)
if [ "$cases" -eq 0 ] || [ "$cases" -ne "$counted" ]; then
  echo "count driver printed $cases cases, $counted were counted" >&2
  exit 1
fi

# Instructions per run, in the driver's order.
awk '$1 == "case" { print $2 }' "$work/cases.txt" >"$work/order.txt"
awk -F'\t' 'NR == FNR { per[$1] = sprintf("%.0f", $3 / $2); next }
            { print $1 "\t" per[$1] }' "$work/joined.tsv" "$work/order.txt" \
  >"$measured"

if [ "$update" -eq 1 ]; then
  # Rewrites this architecture's column: its cases now, in the driver's
  # order, the other columns as they were; a row empty in every column goes.
  tmp="$baseline.new"
  awk -F'\t' -v arch="$arch" -v OFS='\t' '
    FILENAME == ARGV[1] { now[$1] = $2; order[++n] = $1; next }
    /^#/ { print; next }
    !header { header = 1; cols = NF
              for (i = 2; i <= NF; i++) { name[i] = $i; if ($i == arch) col = i }
              if (!col) { col = ++cols; name[col] = arch; $col = arch }
              print; next }
    { for (i = 2; i <= cols; i++) old[$1, i] = (i <= NF ? $i : "-")
      if (!($1 in seen)) { seen[$1] = 1; rows[++m] = $1 } }
    END {
      for (k = 1; k <= n; k++) if (!(order[k] in seen)) { seen[order[k]] = 1; rows[++m] = order[k] }
      for (k = 1; k <= m; k++) {
        r = rows[k]; line = r; any = 0
        for (i = 2; i <= cols; i++) {
          v = (i == col) ? ((r in now) ? now[r] : "-") : old[r, i]
          if (v == "") v = "-"
          if (v != "-") any = 1
          line = line OFS v
        }
        if (any) print line
      }
    }' "$measured" "$baseline" >"$tmp"
  mv "$tmp" "$baseline"
  echo "baseline updated for $arch: $baseline"
fi

# The table, and the verdict.
awk -F'\t' -v arch="$arch" -v limit="$limit" -v table="$table" '
  function commas(n,   s, out) {
    s = sprintf("%d", n); out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    return s out
  }
  FILENAME == ARGV[1] {
    if ($0 ~ /^#/) next
    if (!header) { header = 1; for (i = 2; i <= NF; i++) if ($i == arch) col = i; next }
    if (col && col <= NF && $col != "-" && $col != "") base[$1] = $col
    next
  }
  { order[++n] = $1; now[$1] = $2 }
  END {
    fmt = "| %-42s | %12s | %12s | %9s |\n"
    printf "Instructions per run on %s (limit: +%d %% over the baseline)\n\n", arch, limit
    printf fmt, "case", "baseline", "now", "change"
    printf "|%s|%s|%s|%s|\n", "--------------------------------------------", "-------------:", "-------------:", "----------:"
    print "| case | baseline | now | change |" > table
    print "|---|---:|---:|---:|" > table
    failed = 0
    for (k = 1; k <= n; k++) {
      c = order[k]
      if (c in base) {
        change = (now[c] - base[c]) * 100.0 / base[c]
        mark = sprintf("%+.1f %%", change)
        if (change > limit) { mark = mark " !"; failed++ }
        b = commas(base[c])
      } else {
        b = "-"; mark = "new !"; failed++
      }
      printf fmt, c, b, commas(now[c]), mark
      printf "| %s | %s | %s | %s |\n", c, b, commas(now[c]), mark > table
    }
    for (c in base) if (!(c in now)) printf fmt, c, commas(base[c]), "-", "gone"
    printf "\n%d cases on %s; %d grew by more than %d %% or have no baseline\n", n, arch, failed, limit
    exit failed > 0 ? 1 : 0
  }' "$baseline" "$measured"
