#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, and nothing
# when they are all present. This is the one place that lists them.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang clang-format clang-tidy libclang-rt-14-dev
  libjsoncpp-dev
  libboost-dev libboost-regex-dev libboost-date-time-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmodbus-dev libcli11-dev
  binutils file
  # Packages and their manuals: lintian checks the .deb files, scdoc writes
  # the manual pages, man-db checks them, bash-completion runs the completion
  # test.
  lintian scdoc man-db bash-completion
  # Instruction counts (callgrind) and their fixed time zone.
  valgrind tzdata
  # The locales' sources, from which the alarm-text tests make the German
  # and Chinese locales they run under.
  locales
  # Interop with Modbus software nobody here wrote: mbpoll, and pymodbus
  # (with its serial transport) as a slave.
  mbpoll python3-pymodbus python3-serial-asyncio
  # sensor-bench report inlines Debian's dygraphs into its page (read at
  # run time); the browser test opens the page in headless Chromium.
  libjs-dygraphs chromium
)

# Cross builds for the controller: `--armhf` (32-bit ARMv7 hard-float) and
# `--aarch64` add the Debian architecture, its cross compiler, the emulator
# the cross-built tests run under, and these libraries as that architecture's
# multiarch packages.
cross_libraries=(
  libjsoncpp-dev
  libboost-dev libboost-regex-dev libboost-date-time-dev
  libgtest-dev libgmock-dev
  libmodbus-dev
)
declare -A cross_compiler=([armhf]=g++-arm-linux-gnueabihf [arm64]=g++-aarch64-linux-gnu)
foreign=()
for arg in "$@"; do
  case "$arg" in
    --armhf) foreign+=(armhf) ;;
    --aarch64) foreign+=(arm64) ;;
    *) echo "usage: $0 [--armhf] [--aarch64]" >&2; exit 2 ;;
  esac
done
for arch in "${foreign[@]}"; do
  packages+=("${cross_compiler[$arch]}" qemu-user "${cross_libraries[@]/%/:$arch}")
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# How long to wait for another package manager to let go of its lock: on a
# fresh Debian machine the daily upgrade job may hold it for minutes.
# APT_LOCK_WAIT (seconds) sets it.
lock_wait=${APT_LOCK_WAIT:-300}
lock_retry=5
# What apt and dpkg say when another one holds a lock.
held_lock='Could not get lock\|Unable to lock\|Unable to acquire\|locked by another'

# Runs a package manager's command (the arguments after the first, which
# names it), its output kept back unless it fails: unpacking progress would
# be most of a first build's output. A failure that names a lock is tried
# again until lock_wait is over.
quietly() {
  local name="$1" log status started waited=0 told=""
  shift
  log=$(mktemp)
  while true; do
    status=0
    started=$SECONDS
    "${sudo[@]}" "$@" >"$log" 2>&1 || status=$?
    waited=$((waited + SECONDS - started))
    if [ "$status" -eq 0 ]; then break; fi
    if ! grep -q "$held_lock" "$log" ||
      [ "$waited" -ge "$lock_wait" ]; then
      echo "$name failed:" >&2
      cat "$log" >&2
      break
    fi
    if [ -z "$told" ]; then
      echo "Waiting up to ${lock_wait} s for another package manager:" \
        "$(grep -m1 'lock' "$log" || head -n1 "$log")"
      told=yes
    fi
    sleep "$lock_retry"
    waited=$((waited + lock_retry))
  done
  rm -f "$log"
  return "$status"
}

# apt waits for the dpkg lock itself (DPkg::Lock::Timeout); on the lists and
# archive locks it fails at once, and `quietly` tries again.
apt_get() {
  quietly "apt-get $*" env DEBIAN_FRONTEND=noninteractive apt-get -qq \
    -o DPkg::Lock::Timeout="$lock_wait" "$@"
}

for arch in "${foreign[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    quietly "dpkg --add-architecture $arch" dpkg --add-architecture "$arch"
  fi
done

echo "Installing: ${missing[*]}"
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"
