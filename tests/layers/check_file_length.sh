#!/usr/bin/env bash
# Every source file (*.cpp, *.h) of the shipped code under ROOT (tools/,
# device/, config/, host/, plugin/) stays at or under the longest a file of
# one job needs to be; the check names every file over it and its length.
# In a git work tree it reads the tracked files and the new ones git does
# not ignore.
set -euo pipefail

root="${1:?usage: $0 ROOT}"
cd "$root"

longest=400
folders=(tools device config host plugin)

sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "${folders[@]}" |
      grep -E '\.(cpp|h)$' || true
  else
    local existing=() folder
    for folder in "${folders[@]}"; do
      if [ -d "$folder" ]; then existing+=("$folder"); fi
    done
    if [ ${#existing[@]} -gt 0 ]; then
      find "${existing[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort
    fi
  fi
}

mapfile -t files < <(sources)
over=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue # tracked, but deleted in the work tree
  lines=$(wc -l <"$file")
  if [ "$lines" -gt "$longest" ]; then
    echo "$file: $lines lines, over the $longest a source file may have"
    over=$((over + 1))
  fi
done
if [ "$over" -gt 0 ]; then
  echo "$over file(s) over $longest lines: split each where a part of one" \
    "job can stand alone"
  exit 1
fi
echo "file lengths ok: ${#files[@]} files of $longest lines or fewer"
