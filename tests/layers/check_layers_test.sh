#!/usr/bin/env bash
# The layer check on small trees of its own: each case is one file with one
# include, in a tree that also holds the usual headers of every layer and of
# some of the bench's rooms. An include that runs back up (a layer's, or a
# room's to a room after it) or from the tools into a device/ header that is
# no fact must fail naming the file, its line and what it may not include;
# one that runs down must pass.
set -euo pipefail

check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

headers=(host/host.h host/stand_in/stand_in.h config/config.h device/device.h
  device/acquisition/acquisition.h device/alarms/alarms.h plugin/plugin.h
  tools/shared.h tools/sensor-sim/sim.h tools/sensor-bench/bench.h
  tests/support/support.h device/record_bytes.h device/uni_data_device.h
  device/acquisition/sensor_versions.h tools/sensor-bench/shared/hex.h
  tools/sensor-bench/run/run_loop.h tools/sensor-bench/session/session.h
  tools/sensor-bench/commands/command.h)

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
  # The bench's rooms: forward, within a room, from main.cpp; back edges.
  'tools/sensor-bench/run/run_loop.cpp|#include "tools/sensor-bench/shared/hex.h"|ok'
  'tools/sensor-bench/run/run_loop.cpp|#include "run_loop.h"|ok'
  'tools/sensor-bench/main.cpp|#include "tools/sensor-bench/commands/command.h"|ok'
  'tools/sensor-bench/report/model.cpp|#include "tools/sensor-bench/run/run_loop.h"|tools/sensor-bench/report/model.cpp:3: includes tools/sensor-bench/run/run_loop.h of tools/sensor-bench/run/, a room after tools/sensor-bench/report/'
  'tools/sensor-bench/shared/hex.cpp|#include "../session/session.h"|tools/sensor-bench/shared/hex.cpp:3: includes tools/sensor-bench/session/session.h of tools/sensor-bench/session/, a room after tools/sensor-bench/shared/'
  'tools/sensor-bench/commands/run.cpp|#include "tools/sensor-bench/bench.h"|tools/sensor-bench/commands/run.cpp:3: includes tools/sensor-bench/bench.h of tools/sensor-bench/, a room after tools/sensor-bench/commands/'
  'tools/sensor-bench/stray/x.cpp|#include "tools/sensor-bench/shared/hex.h"|tools/sensor-bench/stray/x.cpp is in no room of the bench'
  # The tools and device/: its facts only; plugin/ may include any of it.
  'tools/sensor-bench/session/bench_device.cpp|#include "device/acquisition/sensor_versions.h"|ok'
  'tools/sensor-sim/bus.cpp|#include "device/record_bytes.h"|ok'
  'plugin/entry.cpp|#include "device/uni_data_device.h"|ok'
  'tools/sensor-bench/session/bench_device.cpp|#include "device/uni_data_device.h"|tools/sensor-bench/session/bench_device.cpp:3: includes device/uni_data_device.h of device/, which is no fact the tools may include'
  'tools/shared.cpp|#include <device/device.h>|tools/shared.cpp:3: includes device/device.h of device/, which is no fact'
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
