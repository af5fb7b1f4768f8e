#!/usr/bin/env bash
# The manual pages of the unpacked tools package (OUT/root, by
# build_packages.sh): one for every program, silent under `man --warnings`,
# and in step with the programs' own --help: every subcommand of
# sensor-bench has its section under COMMANDS, every option its entry in the
# section of its command or under OPTIONS.
# usage: check_manuals.sh OUT [RUNNER...]
set -euo pipefail
out=$1
shift
runner=("$@")
root=$out/root
man1=$root/usr/share/man/man1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for program in "$root"/usr/bin/*; do
  [ -f "$man1/$(basename "$program").1.gz" ] || fail "no manual page for $(basename "$program")"
done
for page in "$man1"/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done

# The long options a program's --help lists (CLI11's layout).
options_of() {
  "${runner[@]}" "$@" --help | sed -nE 's/^  (-[^ ,-],)?(--[^ =]+).*/\2/p'
}
# The subcommands sensor-bench's --help lists.
commands_of() {
  "${runner[@]}" "$1" --help | awk '/^Subcommands:/ { on = 1; next }
    on && /^  [^ ]/ { print $1; next } on && !/^  / { on = 0 }'
}
# The text of one section (level SH, a heading in column 0) or subsection
# (SS, indented by three) of a page as man shows it, lines unbroken.
section_of() {
  local page=$1 level=$2 name=$3
  LC_ALL=C.UTF-8 MANWIDTH=1000 man -E UTF-8 -l "$page" | awk -v level="$level" -v name="$name" '
    /^[^ ]/ { heading = $0; sub(/ +$/, "", heading)
              on = level == "SH" && heading == name; next }
    level == "SS" && /^   [^ ]/ { heading = $0; sub(/^ +/, "", heading); sub(/ +$/, "", heading)
              on = heading == name; next }
    on'
}
# Every option of the program (and command) has its entry, a line of its
# own that starts with it, in that section.
expect_entries() {
  local page=$1 level=$2 name=$3 text option
  shift 3
  text=$(section_of "$page" "$level" "$name")
  [ -n "$text" ] || fail "$(basename "$page"): no section $name"
  for option in $(options_of "$@"); do
    # --help is one entry under OPTIONS, for the commands too.
    [ "$level" = SS ] && [ "$option" = --help ] && continue
    grep -qE -- "^ +(-[^ ,], )?$option( |$)" <<<"$text" ||
      fail "$(basename "$page"), section $name: no entry for $option"
  done
}

bench=$root/usr/bin/sensor-bench
expect_entries "$man1/sensor-bench.1.gz" SH OPTIONS "$bench"
commands=$(commands_of "$bench")
[ -n "$commands" ] || fail "sensor-bench --help lists no subcommands"
for command in $commands; do
  expect_entries "$man1/sensor-bench.1.gz" SS "$command" "$bench" "$command"
done
expect_entries "$man1/sensor-sim.1.gz" SH OPTIONS "$root/usr/bin/sensor-sim"
echo "manuals ok: sensor-bench ($(echo $commands)), sensor-sim"
