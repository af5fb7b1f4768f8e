#!/usr/bin/env bash
# Counts the instructions of every case of the count driver, per run and per
# object they execute in, and compares the project's own share with the
# committed baseline: a case whose own instructions grew by more than 3 %
# over its baseline, or that has none, fails. The C and C++ runtimes' share
# (libc, libm, libstdc++, libgcc_s, the dynamic loader) and that of the
# other shared libraries (JsonCpp) are measured and printed beside it and
# never fail: a Debian update of a library changes them, not our code.
#
#   check_counts.sh --arch x86_64 --driver PATH --baseline FILE --out DIR
#   check_counts.sh --arch arm --driver PATH --baseline FILE --out DIR \
#                   --qemu QEMU --plugin SO
#   ... --cxx COMPILER  the compiler of the build (default: its CMakeCache)
#   ... --cases PREFIX  only the cases whose name starts with PREFIX
#   ... --update        writes this architecture's counts into the baseline
#
# The baseline names the compiler it was taken with (`COMPILER --version`);
# a build by another compiler has its counts printed and the check skipped
# (exit 77, which ctest reports as skipped), since our code's instructions
# are the compiler's to choose. The runtime's package versions are named
# too, and a difference is reported.
#
# x86-64: the driver runs under callgrind with collection off; each case
# turns it on around its runs and dumps its counts under its name; each
# dump's self costs are summed by object. The C library's string functions
# are pinned to their x86-64 baseline versions, so that the counts do not
# depend on the processor's extensions.
# arm: the driver runs under qemu-user with the counting plug-in, which
# writes one line per case, in the order the driver prints its cases, with
# the instructions of each object.
set -euo pipefail
export LC_ALL=C

arch="" driver="" cxx="" baseline="" out="" qemu="" plugin="" prefix="" update=0
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --driver) driver="$2"; shift 2 ;;
    --cxx) cxx="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --qemu) qemu="$2"; shift 2 ;;
    --plugin) plugin="$2"; shift 2 ;;
    --cases) prefix="$2"; shift 2 ;;
    --update) update=1; shift ;;
    *) echo "check_counts.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$arch" ] || [ -z "$driver" ] || [ -z "$baseline" ] || [ -z "$out" ]; then
  echo "usage: check_counts.sh --arch x86_64|arm --driver PATH --baseline FILE --out DIR [--qemu QEMU --plugin SO] [--cxx COMPILER] [--update]" >&2
  exit 2
fi
if [ -n "$prefix" ] && [ "$update" -eq 1 ]; then
  echo "check_counts.sh: --update counts every case; drop --cases" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"

# The limit on growth of our own instructions, in percent.
limit=3

work="$out/counts-$arch"
rm -rf "$work"
mkdir -p "$work"
measured="$out/counts-$arch.tsv"     # case, all instructions per run
split="$out/counts-$arch-split.tsv"  # case, ours, runtime, other per run
table="$out/counts-$arch.md"

# Runs the driver under the counter given as arguments, as ./count_driver
# from its own folder with a fixed environment: the program's name and
# environment lie on its stack, and where its buffers fall changes the paths
# the string functions take. The local time is UTC from its zone file: the
# cost of a local time stamp depends on the zone (docs/performance.md).
work="$(cd "$work" && pwd)"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
driver="$(absolute "$driver")"
# Our own objects: the driver and anything else of its build tree.
build_tree="$(cd "$(dirname "$driver")/.." && pwd)"
if [ -n "$plugin" ]; then plugin="$(absolute "$plugin")"; fi
if [ -z "$cxx" ]; then
  cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
          "$build_tree"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null | head -n 1)
  [ -n "$cxx" ] || {
    echo "no compiler named and none found in $build_tree: pass --cxx" >&2; exit 2; }
fi
zone=/usr/share/zoneinfo/Etc/UTC
[ -f "$zone" ] || {
  echo "$zone is missing (tzdata): run scripts/install-deps.sh" >&2; exit 1; }
run_pinned() {
  local vars=(LC_ALL=C "TZ=:$zone")
  while [[ $# -gt 0 && "$1" == *=* ]]; do vars+=("$1"); shift; done
  (cd "$(dirname "$driver")" &&
   env -i "${vars[@]}" "$@" "./$(basename "$driver")" ${prefix:+"$prefix"})
}

# One line per case and object: case, object, instructions of all runs.
objects="$work/objects.tsv"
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
    # Each dump names its case.
    for dump in "$work"/callgrind.out.*; do
      name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
      awk -f "$here/callgrind_objects.awk" "$dump" |
        awk -F'\t' -v name="$name" -v OFS='\t' '{ print name, $1, $2 }'
    done >"$objects"
    ;;
  arm)
    [ -n "$qemu" ] && [ -n "$plugin" ] || {
      echo "arm counts need --qemu and --plugin" >&2; exit 2; }
    run_pinned "$qemu" -plugin "$plugin,out=$work/spans.txt" >"$work/cases.txt"
    # The spans come in the order of the cases: the driver's n-th case is
    # the n-th span; each span is its total, then OBJECT=COUNT fields.
    awk -F'\t' -v OFS='\t' '
      NR == FNR { if ($0 ~ /^case /) { split($0, f, " "); name[++n] = f[2] }; next }
      { k++; for (i = 2; i <= NF; i++) {
          eq = index($i, "="); print name[k], substr($i, 1, eq - 1), substr($i, eq + 1) } }
    ' "$work/cases.txt" "$work/spans.txt" >"$objects"
    ;;
  *) echo "check_counts.sh: no counts for $arch" >&2; exit 2 ;;
esac

# Every case the driver printed must have its count.
awk '$1 == "case" { print $2 "\t" $3 }' "$work/cases.txt" >"$work/runs.tsv"
cases=$(wc -l <"$work/runs.tsv")
counted=$(cut -f1 "$objects" | sort -u | join -t $'\t' - <(cut -f1 "$work/runs.tsv" | sort) | wc -l)
if [ "$cases" -eq 0 ] || [ "$cases" -ne "$counted" ]; then
  echo "count driver printed $cases cases, $counted were counted" >&2
  exit 1
fi

# Which share an object is: ours (the build tree), the C and C++ runtime,
# or another library.
share_of() {
  awk -F'\t' -v OFS='\t' -v tree="$build_tree/" '
    function share(object,   base) {
      if (index(object, tree) == 1) return "ours"
      base = object; sub(/.*\//, "", base)
      if (base ~ /^(libc|libm|libmvec|libstdc\+\+|libgcc_s|libpthread|libdl|librt)\.so/ ||
          base ~ /^ld-linux/) return "runtime"
      return "other"
    }
    { print $1, share($2), $3 }'
}

# Instructions per run, in the driver's order: all, then by share.
share_of <"$objects" >"$work/shares.tsv"
awk -F'\t' -v OFS='\t' -v split_out="$split" -v measured="$measured" '
  NR == FNR { sum[$1, $2] += $3; all[$1] += $3; next }
  { c = $1; runs = $2
    print c, sprintf("%.0f", all[c] / runs) > measured
    print c, sprintf("%.0f", sum[c, "ours"] / runs),
          sprintf("%.0f", sum[c, "runtime"] / runs),
          sprintf("%.0f", sum[c, "other"] / runs) > split_out }
' "$work/shares.tsv" "$work/runs.tsv"

# What the counts were made with: the compiler of our code, and the Debian
# packages of the other objects that executed (their versions).
# The compiler by the name of its program and its own version line.
compiler_path=$(command -v "$cxx")
compiler="$(basename "$(readlink -f "$compiler_path")") $("$cxx" --version |
  head -n 1 | sed "s|^$(basename "$cxx") ||")"
# The libraries whose headers put code of theirs into ours (Boost's
# templates, JsonCpp's inline members) belong to it: their versions too.
for header in /usr/include/boost/version.hpp /usr/include/jsoncpp/json/json.h; do
  owner=$(dpkg-query -S "$header" 2>/dev/null | head -n 1 | sed 's/[:,].*//') || true
  [ -n "$owner" ] || continue
  compiler+=", $owner $(dpkg-query -W -f='${Version}\n' "$owner" 2>/dev/null | head -n 1)"
done
package_of() {
  local path="$1" owner
  for candidate in "$path" "${path#/usr}" "$(readlink -f "$path")"; do
    owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1-2 |
            sed 's/: .*//; s/:$//') || true
    if [ -n "$owner" ]; then
      echo "$owner $(dpkg-query -W -f='${Version}' "$owner" 2>/dev/null)"
      return
    fi
  done
}
runtime=$(awk -F'\t' '{ print $2 }' "$objects" | sort -u |
  while read -r object; do
    case "$object" in "$build_tree"/*) continue ;; esac
    package_of "$object"
  done | sort -u | paste -sd, - | sed 's/,/, /g')
[ -n "$runtime" ] || runtime="-"

if [ "$update" -eq 1 ]; then
  # Rewrites this architecture's columns (ours, runtime, other) and its
  # compiler and runtime lines; the other columns stay as they were; a row
  # empty in every column goes.
  tmp="$baseline.new"
  awk -F'\t' -v arch="$arch" -v OFS='\t' -v compiler="$compiler" -v runtime="$runtime" '
    FILENAME == ARGV[1] { now[$1, arch] = $2; now[$1, arch ":runtime"] = $3
                          now[$1, arch ":other"] = $4; order[++n] = $1; next }
    /^#! / { split($0, f, " "); if (f[2] != arch) { print }; next }
    /^#/ { print; next }
    !header {
      header = 1; cols = NF
      for (i = 2; i <= NF; i++) name[i] = $i
      for (k = 1; k <= 3; k++) {
        want = arch (k == 2 ? ":runtime" : k == 3 ? ":other" : "")
        found = 0
        for (i = 2; i <= cols; i++) if (name[i] == want) found = 1
        if (!found) name[++cols] = want
      }
      for (i = 2; i <= cols; i++) { mine[i] = (name[i] == arch || index(name[i], arch ":") == 1) }
      line = "case"; for (i = 2; i <= cols; i++) line = line OFS name[i]
      print "#! " arch " compiler: " compiler
      print "#! " arch " runtime: " runtime
      print line; next }
    { for (i = 2; i <= cols; i++) old[$1, i] = (i <= NF ? $i : "-")
      if (!($1 in seen)) { seen[$1] = 1; rows[++m] = $1 } }
    END {
      for (k = 1; k <= n; k++) if (!(order[k] in seen)) { seen[order[k]] = 1; rows[++m] = order[k] }
      for (k = 1; k <= m; k++) {
        r = rows[k]; line = r; any = 0
        for (i = 2; i <= cols; i++) {
          if (mine[i]) v = ((r, name[i]) in now) ? now[r, name[i]] : "-"
          else v = old[r, i]
          if (v == "") v = "-"
          if (v != "-") any = 1
          line = line OFS v
        }
        if (any) print line
      }
    }' "$split" "$baseline" >"$tmp"
  mv "$tmp" "$baseline"
  echo "baseline updated for $arch: $baseline"
fi

# The baseline's compiler and runtime for this architecture.
base_compiler=$(sed -n "s/^#! $arch compiler: //p" "$baseline")
base_runtime=$(sed -n "s/^#! $arch runtime: //p" "$baseline")

# The table, and the verdict on our own instructions.
status=0
awk -F'\t' -v arch="$arch" -v limit="$limit" -v table="$table" -v prefix="$prefix" '
  function commas(n,   s, out) {
    if (n == "") return "-"
    s = sprintf("%d", n); out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    return s out
  }
  function change(b, now) {
    if (b == "" || b == 0) return "-"
    return sprintf("%+.1f %%", (now - b) * 100.0 / b)
  }
  FILENAME == ARGV[1] {
    if ($0 ~ /^#/) next
    if (!header) {
      header = 1
      for (i = 2; i <= NF; i++) {
        if ($i == arch) col = i
        if ($i == arch ":runtime") rcol = i
        if ($i == arch ":other") ocol = i
      }
      next
    }
    if (col && col <= NF && $col != "-" && $col != "") base[$1] = $col
    if (rcol && rcol <= NF && $rcol != "-") rbase[$1] = $rcol
    if (ocol && ocol <= NF && $ocol != "-") obase[$1] = $ocol
    next
  }
  { order[++n] = $1; now[$1] = $2; rnow[$1] = $3; onow[$1] = $4 }
  END {
    fmt = "| %-42s | %10s | %10s | %9s | %10s | %10s | %8s | %8s |\n"
    printf "Instructions per run on %s: our code is checked (limit: +%d %% over the baseline); the runtime (libc, libm, libstdc++, libgcc_s, ld.so) and other libraries are shown\n\n", arch, limit
    printf fmt, "case", "ours: base", "ours: now", "change", "runtime: b", "runtime: n", "other: b", "other: n"
    printf "|%s|%s|%s|%s|%s|%s|%s|%s|\n", "--------------------------------------------",
      "-----------:", "-----------:", "----------:", "-----------:", "-----------:", "---------:", "---------:"
    print "| case | ours: baseline | ours: now | change | runtime: baseline | runtime: now | other libraries: baseline | other libraries: now |" > table
    print "|---|---:|---:|---:|---:|---:|---:|---:|" > table
    failed = 0
    for (k = 1; k <= n; k++) {
      c = order[k]
      if (c in base) {
        mark = change(base[c], now[c])
        if ((now[c] - base[c]) * 100.0 / base[c] > limit) { mark = mark " !"; failed++ }
        b = commas(base[c])
      } else {
        b = "-"; mark = "new !"; failed++
      }
      printf fmt, c, b, commas(now[c]), mark, commas(rbase[c]), commas(rnow[c]), commas(obase[c]), commas(onow[c])
      printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", c, b, commas(now[c]), mark,
        commas(rbase[c]), commas(rnow[c]), commas(obase[c]), commas(onow[c]) > table
    }
    for (c in base) if (!(c in now) && index(c, prefix) == 1) printf fmt, c, commas(base[c]), "-", "gone", "", "", "", ""
    printf "\n%d cases on %s; %d grew by more than %d %% in our code or have no baseline\n", n, arch, failed, limit
    exit failed > 0 ? 1 : 0
  }' "$baseline" "$split" || status=1

echo "compiler: $compiler"
echo "runtime:  $runtime"
if [ "$runtime" != "$base_runtime" ]; then
  echo "the runtime differs from the baseline's (${base_runtime:-none recorded}): its share is shown, never checked"
fi
if [ "$compiler" != "$base_compiler" ]; then
  echo "the baseline is of another compiler (${base_compiler:-none recorded}): counts reported, not checked"
  exit 77
fi
exit "$status"
