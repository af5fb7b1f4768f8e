#!/bin/sh
# Makes the locales the alarm-text tests run under, with this machine's
# localedef, into OUT (their LOCPATH): a fresh system has the locales'
# sources but none made. The folder format is the same for every
# architecture's C library, so the cross-built tests read these too.
#
#   make_locales.sh OUT NAME...     NAME as de_DE.UTF-8
set -eu
out=$1
shift
mkdir -p "$out"
for name in "$@"; do
  rm -rf "${out:?}/$name"
  if ! localedef -i "${name%%.*}" -f "${name#*.}" "$out/$name"; then
    echo "make_locales.sh: cannot make $name (are localedef and the locales' sources installed?)" >&2
    exit 1
  fi
done
