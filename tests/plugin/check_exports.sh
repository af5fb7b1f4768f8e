#!/usr/bin/env bash
# The plug-in exports get_providers and nothing else of its own: every other
# defined dynamic symbol would clash with other plug-ins in the host process.
set -euo pipefail
lib="$1"
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$defined" != "get_providers" ]; then
  echo "unexpected exported symbols in $lib:"
  echo "$defined"
  exit 1
fi
# The host's classes stay undefined: the host process supplies them.
if ! nm -D --undefined-only "$lib" | grep '_ZN8SPModbusC2Ev' >/dev/null; then
  echo "$lib does not leave the host's SPModbus constructor to the host"
  exit 1
fi
echo "exports ok: get_providers"
