#!/usr/bin/env bash
# Every include of the layered code runs one way (docs/architecture.md):
# host/ -> config/ -> device/ -> plugin/ -> tools/; inside the bench, from a
# room to the rooms before it; from the tools into device/, only to the
# headers that are facts. Reads the #include lines
# of the C++ files under the layers' folders of ROOT (in a git work tree the
# tracked files and the new ones git does not ignore), resolves each as the
# compiler does (beside the including file first, then from ROOT), and
# names every include of a folder its layer may not use. Tests, benchmarks and fuzzers may include anything,
# so they are not read; no layer may include them.
set -euo pipefail

root="${1:?usage: $0 ROOT}"
cd "$root"

# Each folder and the folders its files may include. A file belongs to the
# longest folder that holds it: device/acquisition/ and device/alarms/ are of
# the device layer, the files directly in tools/ (shared by both tools) of
# tools. The stand-in host sits beside the layers, above host/: only the
# tools may use it, never the code the plug-in is built from.
declare -A may_include=(
  [host]="host"
  [host/stand_in]="host host/stand_in"
  [config]="host config"
  [device]="host config device"
  [plugin]="host config device plugin"
  [tools]="host host/stand_in config device plugin tools"
  [tools/sensor-sim]="host host/stand_in config device plugin tools tools/sensor-sim"
  [tools/sensor-bench]="host host/stand_in config device plugin tools tools/sensor-sim tools/sensor-bench"
)
# Folders beside the layers that no layer may include.
outside=(tests benchmarks fuzz)

# The bench's rooms, in their order: a file of a room includes only its own
# room and the rooms before it. The files directly in tools/sensor-bench/
# (main.cpp) stand after every room.
bench=tools/sensor-bench
rooms=(shared report output line session bus run check scan commands)

# The device/ headers the tools may include: facts the device owns and the
# tools read as it does. Anything else of the device stays behind dlopen.
device_facts=(
  device/general_temp_humid_data.h     # the record
  device/record_bytes.h                # the record read back from its bytes
  device/acquisition/sensor_versions.h # the version table
  device/model.h                       # the model's name
  device/snapshot_names.h              # the snapshot's names
  device/acquisition/calibration.h     # the calibration order
  device/acquisition/spike_filter.h    # the spike rule
)

# REPLY: the folder a path belongs to, the longest listed folder that holds
# it, or one of `outside`, or nothing.
folder_of() {
  local path="$1" folder
  REPLY=""
  for folder in "${!may_include[@]}" "${outside[@]}"; do
    if [[ "$path" == "$folder"/* && ${#folder} -gt ${#REPLY} ]]; then
      REPLY="$folder"
    fi
  done
}

# REPLY: `path` with "." and ".." segments taken out; empty when it leaves
# ROOT.
normalise() {
  local -a parts=() out=()
  local part
  REPLY=""
  IFS=/ read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    case "$part" in
      "" | .) ;;
      ..)
        if [ ${#out[@]} -eq 0 ]; then return 0; fi
        unset 'out[${#out[@]}-1]'
        ;;
      *) out+=("$part") ;;
    esac
  done
  local IFS=/
  REPLY="${out[*]}"
}

# REPLY: the index of the bench's room that holds `path` (a file directly in
# the bench: after every room), or nothing for a folder that is no room.
room_of() {
  local rest="${1#"$bench"/}" index
  REPLY=""
  if [[ "$rest" != */* ]]; then
    REPLY=${#rooms[@]}
    return 0
  fi
  for index in "${!rooms[@]}"; do
    if [[ "$rest" == "${rooms[$index]}"/* ]]; then
      REPLY=$index
      return 0
    fi
  done
}

# REPLY: the room's name for a message, by its index.
room_name() {
  REPLY="$bench/"
  if [ "$1" -lt ${#rooms[@]} ]; then REPLY="$bench/${rooms[$1]}/"; fi
}

sources() {
  local -a folders=(host config device plugin tools)
  local pattern='.*\.\(h\|hh\|hpp\|c\|cc\|cpp\|cxx\|inc\|ipp\)$'
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "${folders[@]}" |
      grep "$pattern" || true
  else
    local existing=()
    for folder in "${folders[@]}"; do
      if [ -d "$folder" ]; then existing+=("$folder"); fi
    done
    if [ ${#existing[@]} -gt 0 ]; then
      find "${existing[@]}" -type f -regex "$pattern" | sort
    fi
  fi
}

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
mapfile -t files < <(sources)
if [ ${#files[@]} -eq 0 ]; then
  echo "no sources found under $root"
  exit 1
fi
violations=0
# grep names the file and the line of every include; the rest is read here.
while IFS=: read -r file number line; do
  [[ "$line" =~ $include_line ]] || continue
  quote="${BASH_REMATCH[1]}"
  name="${BASH_REMATCH[2]}"
  folder_of "$file"
  own="$REPLY"
  [ -n "$own" ] || continue
  # A quoted name is looked for beside the including file first.
  if [ "$quote" = '"' ] && [ -e "${file%/*}/$name" ]; then
    normalise "${file%/*}/$name"
  else
    normalise "$name"
  fi
  target="$REPLY"
  [ -n "$target" ] || continue
  folder_of "$target"
  theirs="$REPLY"
  [ -n "$theirs" ] || continue # a library's header, or a generated one
  if [[ " ${may_include[$own]} " != *" $theirs "* ]]; then
    echo "$file:$number: includes $target of $theirs/, which $own/ may not" \
      "include (it may include ${may_include[$own]// /, })"
    violations=$((violations + 1))
    continue
  fi
  if [[ "$own" == tools* && "$theirs" == device ]] &&
    [[ " ${device_facts[*]} " != *" $target "* ]]; then
    echo "$file:$number: includes $target of device/, which is no fact the" \
      "tools may include (they may include ${device_facts[*]// /, })"
    violations=$((violations + 1))
    continue
  fi
  if [ "$own" != "$bench" ] || [ "$theirs" != "$bench" ]; then continue; fi
  room_of "$file"
  mine="$REPLY"
  room_of "$target"
  yours="$REPLY"
  if [ -z "$mine" ] || [ -z "$yours" ]; then
    stray="$file"
    if [ -n "$mine" ]; then stray="$target"; fi
    echo "$file:$number: includes $target, and $stray is in no room of the" \
      "bench (the rooms in order: ${rooms[*]// /, })"
    violations=$((violations + 1))
  elif [ "$yours" -gt "$mine" ]; then
    room_name "$mine"
    from="$REPLY"
    room_name "$yours"
    echo "$file:$number: includes $target of $REPLY, a room after" \
      "$from (the rooms in order: ${rooms[*]// /, })"
    violations=$((violations + 1))
  fi
done < <(grep -nE -H '^[[:space:]]*#[[:space:]]*include' "${files[@]}" || true)

if [ "$violations" -gt 0 ]; then
  echo "$violations include(s) against the layers' direction"
  exit 1
fi
echo "layers ok: ${#files[@]} files include only the layers below them," \
  "the bench's rooms before their own and the device's facts"
