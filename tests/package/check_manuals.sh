#!/usr/bin/env bash
# The manual pages of the unpacked tools package (OUT/root, by
# build_packages.sh): one for every program, silent under `man --warnings`,
# and in step with the programs' own --help: every subcommand of
# sensor-bench has its section under COMMANDS, every option its entry in the
# section of its command or under OPTIONS, and the entry gives the default
# --help shows. The usual sections come in the usual order; EXIT STATUS
# speaks of every subcommand, FILES (a section of its own) names the files
# sensor-bench reads by default, CONFIG every form of port a config names.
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

# OPTION and the default --help gives it, one a line, for the options that
# take a value and show a default.
defaults_of() {
  "${runner[@]}" "$@" --help | sed -nE \
    's/^  (-[^ ,-],)?(--[^ =]+) [A-Z]+.*\(default: ([^)]*)\)$/\2 \3/p'
}
# The entry of OPTION in a section's text: its line and the lines indented
# under it, joined into one.
entry_of() {
  awk -v option="$1" '
    on && /[^ ]/ { match($0, /^ */); if (RLENGTH <= indent) exit }
    on { line = line " " $0 }
    !on && $0 ~ ("^ +(-[^ ,], )?" option "( |,|$)") {
      on = 1; match($0, /^ */); indent = RLENGTH; line = $0 }
    END { gsub(/  +/, " ", line); print line }'
}
# Every entry says its default; a default that is a value (a number, a
# letter, a path, a list) is given as --help gives it, a list's commas as
# spaces.
expect_defaults() {
  local page=$1 level=$2 name=$3 text option default entry
  shift 3
  text=$(section_of "$page" "$level" "$name")
  while read -r option default; do
    entry=$(entry_of "$option" <<<"$text")
    [[ ${entry,,} == *default* ]] ||
      fail "$(basename "$page"), section $name: $option gives no default ($default)"
    if [[ $default =~ ^[-A-Za-z0-9.,/_]+$ ]]; then
      entry=${entry#*[Dd]efault}
      [[ $entry == *"${default//,/ }"* ]] ||
        fail "$(basename "$page"), section $name: $option: no default '$default' in '$entry'"
    fi
  done < <(defaults_of "$@")
}
# The usual sections appear in the usual order, FILES among them.
expect_order() {
  local page=$1 heading last=-1 rank
  local -a usual=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES
    NOTES BUGS EXAMPLES "SEE ALSO")
  while read -r heading; do
    for rank in "${!usual[@]}"; do
      [ "${usual[rank]}" = "$heading" ] || continue
      [ "$rank" -gt "$last" ] || fail "$(basename "$page"): $heading out of the usual order"
      last=$rank
    done
  done < <(LC_ALL=C.UTF-8 MANWIDTH=1000 man -E UTF-8 -l "$page" |
    sed -nE 's/^([A-Z][A-Z ]*[A-Z]) *$/\1/p')
}

bench=$root/usr/bin/sensor-bench
sim=$root/usr/bin/sensor-sim
bench_page=$man1/sensor-bench.1.gz
expect_entries "$bench_page" SH OPTIONS "$bench"
expect_defaults "$bench_page" SH OPTIONS "$bench"
commands=$(commands_of "$bench")
[ -n "$commands" ] || fail "sensor-bench --help lists no subcommands"
for command in $commands; do
  expect_entries "$bench_page" SS "$command" "$bench" "$command"
  expect_defaults "$bench_page" SS "$command" "$bench" "$command"
done
expect_entries "$man1/sensor-sim.1.gz" SH OPTIONS "$sim"
expect_defaults "$man1/sensor-sim.1.gz" SH OPTIONS "$sim"
for page in "$man1"/*.1.gz; do
  expect_order "$page"
  [ -n "$(section_of "$page" SH "EXIT STATUS")" ] || fail "$(basename "$page"): no EXIT STATUS"
done

# What every command exits with, a capture's replay too.
exit_status=$(section_of "$bench_page" SH "EXIT STATUS")
for word in $commands --capture; do
  grep -qw -- "$word" <<<"$exit_status" ||
    fail "sensor-bench.1, EXIT STATUS: nothing of $word"
done

# The files sensor-bench reads by default, as the installed one names them
# (the plug-in folder with its multiarch part in general), have their
# entries under FILES.
files=$(section_of "$bench_page" SH FILES)
plugin=$("${runner[@]}" "$bench" --help | sed -nE 's/^ *--plugin TEXT=([^ ]*).*/\1/p')
plugin=${plugin#"$root"}
dygraphs=$(defaults_of "$bench" report | awk '$1 == "--dygraphs" { print $2 }')
for path in "$(sed -E 's|^/usr/lib/[^/]+/|/usr/lib/<multiarch>/|' <<<"$plugin")" "$dygraphs"; do
  [[ $path == /usr/* ]] || fail "sensor-bench --help shows no installed default file ('$path')"
  grep -qF -- "$path" <<<"$(grep -E '^       [^ ]' <<<"$files")" ||
    fail "sensor-bench.1, FILES: no entry for $path"
done

# Every form of port a config may name has its entry under CONFIG: a serial
# device by any of its names, a serial server, a Modbus TCP gateway, an
# emulated sensor alone or on a named emulated bus.
config=$(section_of "$bench_page" SH CONFIG)
for form in '/dev/tty' '/dev/serial/by-id/' '/dev/pts/' 'tcp://[a-z]+:[a-z]+$' \
  'modbus-tcp://[a-z]+:[a-z]+$' 'emulated$' 'emulated:[a-z]+$'; do
  grep -qE "^       ([^ ]+, )*$form" <<<"$config" ||
    fail "sensor-bench.1, CONFIG: no entry for the port form $form"
done
echo "manuals ok: sensor-bench ($(echo $commands)), sensor-sim"
