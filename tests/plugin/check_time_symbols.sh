#!/usr/bin/env bash
# The plug-in reads the clock and converts it to local time through the C
# library's 64-bit time functions. On a 32-bit target it must bind their
# 64-bit entry points (glibc's __time64, __localtime64_r) and none of the
# 32-bit ones, which fail from 2038-01-19 on; elsewhere the plain names are
# the 64-bit ones.
# Usage: check_time_symbols.sh NM LIBRARY POINTER_SIZE
set -euo pipefail
nm_tool="$1"
lib="$2"
pointer_size="$3"

undefined=$("$nm_tool" -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//' | sort -u)
has() { grep -qx -- "$1" <<<"$undefined"; }

status=0
if [ "$pointer_size" = 4 ]; then
  required=(__time64 __localtime64_r)
  # Functions whose plain names take or return a 32-bit time_t, off_t or
  # struct stat on such a target.
  forbidden=(time localtime localtime_r gmtime gmtime_r mktime timegm difftime
    ctime ctime_r clock_gettime clock_getres gettimeofday nanosleep
    clock_nanosleep utime utimes futimens utimensat stat fstat lstat fstatat
    lseek ftruncate truncate pread pwrite mmap fseeko ftello fopen open openat)
else
  required=(time localtime_r)
  forbidden=()
fi
for name in "${required[@]}"; do
  if ! has "$name"; then
    echo "$lib does not bind $name"
    status=1
  fi
done
for name in "${forbidden[@]}"; do
  if has "$name"; then
    echo "$lib binds the 32-bit $name"
    status=1
  fi
done
[ "$status" = 0 ] && echo "time symbols ok: ${required[*]}"
exit "$status"
