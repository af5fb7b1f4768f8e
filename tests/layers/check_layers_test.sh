#!/usr/bin/env bash
# The layer check on small trees of its own: each case is one file with one
# include, in a tree that also holds the usual headers of every layer. An
# include that runs back up must fail naming the file, its line and the
# forbidden folder; one that runs down must pass.
set -euo pipefail

check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

headers=(host/host.h host/stand_in/stand_in.h config/config.h device/device.h
  device/acquisition/acquisition.h device/alarms/alarms.h plugin/plugin.h
  tools/shared.h tools/sensor-sim/sim.h tools/sensor-bench/bench.h
  tests/support/support.h)

# file | include line | expected: "ok" or the text the failure must hold
cases=(
  'device/acquisition/poll.cpp|#include "config/config.h"|ok'
  'device/alarms/rules.cpp|#include "device/device.h"|ok'
  'device/device.cpp|#include "device/alarms/alarms.h"|ok'
  'device/acquisition/poll.cpp|#include "acquisition.h"|ok'
  'plugin/entry.cpp|#include <json/value.h>|ok'
  'tools/sensor-bench/run.cpp|#include "tools/sensor-sim/sim.h"|ok'
  'tools/sensor-sim/bus.cpp|#include "host/stand_in/stand_in.h"|ok'
  'tools/sensor-sim/bus.cpp|#include "tools/shared.h"|ok'
  'config/reader.cpp|#include "device/device.h"|config/reader.cpp:3: includes device/device.h of device/'
  'host/host.cpp|#include "host/stand_in/stand_in.h"|host/host.cpp:3: includes host/stand_in/stand_in.h of host/stand_in/'
  'device/device.cpp|#include "host/stand_in/stand_in.h"|device/device.cpp:3: includes host/stand_in/stand_in.h of host/stand_in/'
  'plugin/entry.cpp|#include "../tools/sensor-bench/bench.h"|plugin/entry.cpp:3: includes tools/sensor-bench/bench.h of tools/sensor-bench/'
  'device/alarms/rules.cpp|#include "../../plugin/plugin.h"|device/alarms/rules.cpp:3: includes plugin/plugin.h of plugin/'
  'config/reader.cpp|#include <device/acquisition/acquisition.h>|config/reader.cpp:3: includes device/acquisition/acquisition.h of device/'
  'config/reader.cpp|  #  include "device/device.h"|config/reader.cpp:3: includes device/device.h of device/'
  'tools/sensor-sim/bus.cpp|#include "tools/sensor-bench/bench.h"|tools/sensor-sim/bus.cpp:3: includes tools/sensor-bench/bench.h of tools/sensor-bench/'
  'device/device.h|#include "tests/support/support.h"|device/device.h:3: includes tests/support/support.h of tests/'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  tree="$scratch/tree"
  rm -rf "$tree"
  for header in "${headers[@]}"; do
    mkdir -p "$tree/$(dirname "$header")"
    echo "#pragma once" >"$tree/$header"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '// %s\n\n%s\n' "the case's file" "$include" >"$tree/$file"
  status=0
  output=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ "$expected" = ok ]; then
    if [ "$status" -ne 0 ]; then
      echo "FAIL: $file with '$include' should pass, got:"
      echo "$output"
      failures=$((failures + 1))
    fi
  elif [ "$status" -eq 0 ] || [[ "$output" != *"$expected"* ]]; then
    echo "FAIL: $file with '$include' should fail with '$expected', got" \
      "status $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
done

# A comment that mentions an include is no include.
rm -rf "$scratch/tree"
mkdir -p "$scratch/tree/config"
echo '// #include "device/device.h" would run back up' >"$scratch/tree/config/c.h"
if ! output=$(bash "$check" "$scratch/tree" 2>&1); then
  echo "FAIL: a commented-out include was taken for one:"
  echo "$output"
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "layer check ok on every case"
