#!/usr/bin/env bash
# scripts/install-deps.sh against a package manager of its own on PATH: apt
# fails on a lock a given number of times, then ends with a given status.
# The install must wait out a held lock, keep apt's output back unless apt
# fails, and fail with apt's status when the lock is never let go or apt
# fails for another cause.
set -euo pipefail

install_deps="$(cd "$(dirname "$0")/../../scripts" && pwd)/install-deps.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin="$scratch/bin"
mkdir -p "$bin"

# Every package is missing unless $scratch/installed exists.
cat >"$bin/dpkg-query" <<EOF
#!/usr/bin/env bash
if [ -e "$scratch/installed" ]; then printf 'install ok installed'; fi
EOF
# apt-get logs its arguments, fails on the lists lock while
# $scratch/lock_failures counts down, then, after a screenful of progress,
# ends with 0 or, for an install, with $scratch/apt_status.
cat >"$bin/apt-get" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$scratch/calls"
left=\$(cat "$scratch/lock_failures")
if [ "\$left" -gt 0 ]; then
  echo \$((left - 1)) >"$scratch/lock_failures"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 42 (apt-get)"
  echo "E: Unable to lock directory /var/lib/apt/lists/"
  exit 100
fi
for i in \$(seq 40); do echo "Unpacking package-\$i ..."; done
status=0
case "\$*" in *" install "*) status=\$(cat "$scratch/apt_status") ;; esac
if [ "\$status" -ne 0 ]; then echo "E: Unable to locate package nonesuch"; fi
exit "\$status"
EOF
cat >"$bin/sleep" <<EOF
#!/usr/bin/env bash
echo "\$1" >>"$scratch/sleeps"
EOF
printf '#!/usr/bin/env bash\necho 0\n' >"$bin/id"  # root: no sudo
chmod +x "$bin"/*

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# lock failures | apt's status | lock wait (s) | expected exit | expected
# output, one grep pattern a line ("" for none) | expected apt-get calls
cases=(
  '0|0|300|0|^Installing: build-essential|2'
  '3|0|300|0|^Installing: \n^Waiting up to 300 s for another package manager: E: Could not get lock /var/lib/apt/lists/lock|5'
  '9|0|10|100|^Waiting up to 10 s\n^apt-get update failed:\n^E: Unable to lock directory|3'
  '0|100|300|100|^apt-get install -y --no-install-recommends .* failed:\n^Unpacking package-40 \.\.\.\n^E: Unable to locate package nonesuch|2'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r lock_failures apt_status wait code patterns calls <<<"$entry"
  rm -f "$scratch/calls" "$scratch/sleeps"
  echo "$lock_failures" >"$scratch/lock_failures"
  echo "$apt_status" >"$scratch/apt_status"
  status=0
  output=$(PATH="$bin:$PATH" APT_LOCK_WAIT="$wait" bash "$install_deps" 2>&1) ||
    status=$?
  what="lock held $lock_failures times, apt ending with $apt_status"
  [ "$status" -eq "$code" ] || fail "$what: exit $status, not $code"
  while IFS= read -r pattern; do
    grep -q -- "$pattern" <<<"$output" || fail "$what: no line /$pattern/ in:
$output"
  done < <(printf '%b\n' "$patterns")
  if [ "$apt_status" -eq 0 ] && grep -q Unpacking <<<"$output"; then
    fail "$what: apt's progress shown:
$output"
  fi
  [ "$(wc -l <"$scratch/calls")" -eq "$calls" ] ||
    fail "$what: apt-get called $(wc -l <"$scratch/calls") times, not $calls"
  if grep -v -q -- '-o DPkg::Lock::Timeout=[0-9]' "$scratch/calls"; then
    fail "$what: apt-get called without waiting for the dpkg lock:
$(cat "$scratch/calls")"
  fi
done

# Everything installed: no package manager at all, and nothing said.
touch "$scratch/installed"
rm -f "$scratch/calls"
output=$(PATH="$bin:$PATH" bash "$install_deps" 2>&1)
[ -z "$output" ] || fail "all installed, yet it said: $output"
[ ! -e "$scratch/calls" ] || fail "all installed, yet apt-get ran"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "installs wait for the lock and stay quiet"
