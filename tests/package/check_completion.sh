#!/usr/bin/env bash
# The bash completion of the unpacked tools package (OUT/root, by
# build_packages.sh), loaded after bash-completion as an interactive shell
# loads it, completing command lines of sensor-bench and sensor-sim in a
# folder of sample files: subcommands, global and per-command options, config
# files, files and folders for the options that take them, serial ports for
# ports, the choices of a parity, nothing for numbers.
# usage: check_completion.sh OUT [RUNNER...]
set -euo pipefail
out=$1
shift
runner=("$@")
root=$(realpath "$out/root")
completions=$root/usr/share/bash-completion/completions

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -f /usr/share/bash-completion/bash_completion ] ||
  fail "bash-completion is not installed (scripts/install-deps.sh)"
for program in sensor-bench sensor-sim; do
  [ -f "$completions/$program" ] || fail "no completion at $completions/$program"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The completion asks the program for its --help: the unpacked one, through
# the emulator for a cross build, found on PATH as a user's would be.
mkdir -p "$scratch/bin" "$scratch/site/ini"
for program in sensor-bench sensor-sim; do
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${runner[*]}" "$root/usr/bin/$program" \
    >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done
cd "$scratch/site"
touch bench.json capture.jsonl notes.txt libplugin.so

# All subcommands the program lists, which must include today's six.
commands=$("$scratch/bin/sensor-bench" --help | awk '/^Subcommands:/ { on = 1; next }
  on && /^  [^ ]/ { print $1; next } on && !/^  / { on = 0 }' | sort | tr '\n' ' ')
for command in run replay check read scan report; do
  [[ " $commands" == *" $command "* ]] || fail "sensor-bench --help lists no $command"
done
global='--device-log --help --plugin --site --version '
run_options='--capture --csv --device-log --help --interval --plugin --raw --rounds --site --trace --version '
all_files='bench.json capture.jsonl ini libplugin.so notes.txt '
sim_options='--baud --bus --help --humidity --idle-timeout --listen --max-connections --paced --parity --port --profile --sensor-version --slave --stop-bits --temperature --version '
# The serial ports of this machine, which a port completes to.
ports=$( (compgen -G '/dev/tty*' || true; compgen -G '/dev/serial/by-id/*' || true) | sort | tr '\n' ' ')
[ -n "$ports" ] || fail "no /dev/tty* on this machine to complete a port with"

# LINE (completed at its end) | the completions, sorted, space-separated.
cases="\
sensor-bench |$commands
sensor-bench re|read replay report 
sensor-bench -|$global
sensor-bench run --|$run_options
sensor-bench replay --t|--trace 
sensor-bench check --|--device-log --help --interval --plugin --site --verbose --version 
sensor-bench run |bench.json ini 
sensor-bench check |bench.json ini 
sensor-bench replay bench.json |$all_files
sensor-bench --plugin |ini libplugin.so 
sensor-bench --plugin=|ini libplugin.so 
sensor-bench --site |ini 
sensor-bench --site ini --plugin libplugin.so r|read replay report run 
sensor-bench --device-log notes.txt run bench.json --|$run_options
sensor-bench run bench.json --trace |$all_files
sensor-bench run bench.json --rounds |
sensor-bench run --interval=|
sensor-bench report |$all_files
sensor-bench report capture.jsonl --|--config --device-log --dygraphs --help --output --plugin --site --version 
sensor-bench report capture.jsonl --config |bench.json ini 
sensor-bench report capture.jsonl -o |$all_files
sensor-bench run bench.json --csv |$all_files
sensor-bench run bench.json --capture |$all_files
sensor-bench read |$ports
sensor-bench scan --timeout-ms 50 |$ports
sensor-bench read /dev/ttyS0 --sensor-version |
sensor-bench read /dev/ttyS0 --slave |
sensor-bench read /dev/ttyS0 --baud |
sensor-bench read /dev/ttyS0 --stop-bits=|
sensor-bench read /dev/ttyS0 --parity |E N O 
sensor-bench read /dev/ttyS0 --parity E |$all_files
sensor-bench scan /dev/ttyS0 --slaves |
sensor-bench scan /dev/ttyS0 --bauds |
sensor-bench scan /dev/ttyS0 --timeout-ms |
sensor-bench scan /dev/ttyS0 --parity |E N O 
sensor-sim |$sim_options
sensor-sim --s|--sensor-version --slave --stop-bits 
sensor-sim --sensor-version |
sensor-sim --slave |
sensor-sim --temperature |
sensor-sim --humidity=|
sensor-sim --baud |
sensor-sim --stop-bits |
sensor-sim --parity |E N O 
sensor-sim --profile |bench.json ini 
sensor-sim --bus |bench.json ini 
sensor-sim --port |$ports
sensor-sim --listen |modbus-tcp:// tcp:// 
sensor-sim --bus bench.json --port /dev/ttyS0 -|$sim_options"

PATH=$scratch/bin:$PATH COMPLETIONS=$completions bash --norc --noprofile -c '
  set -u
  source /usr/share/bash-completion/bash_completion
  source "$COMPLETIONS/sensor-bench"
  source "$COMPLETIONS/sensor-sim"
  status=0
  while IFS="|" read -r line expected; do
    COMP_LINE=$line
    COMP_POINT=${#line}
    # The words as readline splits them: "=" is a word of its own.
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    # The function complete -p names for the program.
    if ! complete=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null); then
      echo "FAIL: no completion for ${COMP_WORDS[0]}" >&2
      status=1
      continue
    fi
    complete=${complete#*-F }
    ${complete%% *} "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | sort | tr "\n" " ")
    if [ "$got" != "$expected" ]; then
      echo "FAIL: \"$line\" completes to \"$got\", expected \"$expected\"" >&2
      status=1
    fi
  done
  exit $status' <<<"$cases" || exit 1
echo "completion ok: $(wc -l <<<"$cases") command lines"
