/*
 * Turns a scanned sensor and its verdict into the config entry to be placed. ScannedEntry fills
 * the settings a device runs with, and Commissioning adds the record of how they were found. A
 * verdict without a version takes another path: the entry is marked unsettled and carries the
 * command that scans this one slave again.
 */
#include "tools/sensor-bench/scan/scan_entry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "config/app_setting_keys.h"

namespace bench {

namespace {

using scan_settle::Deviation;
using scan_settle::Verdict;

// A word as a shell reads it back: quoted unless it needs none.
std::string ShellWord(const std::string& word) {
  // An empty word is not plain, since unquoted it would vanish from the command; it comes out as
  // ''.
  const bool plain =
      !word.empty() && word.find_first_not_of(
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"
                           "wxyz0123456789_./:@%+=,-") == std::string::npos;
  if (plain) return word;
  std::string out = "'";
  for (const char c : word) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

Json::Value Pair(double temperature, double humidity) {
  Json::Value out;
  // Two decimals, as the scan shows them: no float noise in the file.
  out["temperature"] = std::round(temperature * 100) / 100;
  out["humidity"] = std::round(humidity * 100) / 100;
  return out;
}

const char* Key(config::AppSetting setting) {
  return config::AppSettingKeyOf(setting).name;
}

Json::Value Commissioning(const ScanOptions& options, const FoundSensor& found,
                          const Verdict& verdict, const std::string& scanned) {
  Json::Value out;
  out["scanned"] = scanned;
  // Rounded to a tenth of a millisecond: 12.34 becomes 12.3.
  out["answer_ms"] = std::round(found.slowest_ms * 10) / 10;
  const std::string note = scan_settle::NoteText(verdict);
  if (!note.empty()) out["version_note"] = note;
  if (options.reference) {
    out["reference"] =
        Pair(options.reference->temperature, options.reference->humidity);
  }
  // Without a settled version there is no single reading to record, so the record ends with the
  // note and the reference.
  if (!verdict.version) return out;
  for (const scan_identify::Candidate& c : found.candidates) {
    if (c.version != *verdict.version) continue;
    out["reading"] = Pair(c.reading.temperature, c.reading.humidity);
  }
  for (const Deviation& d : verdict.deviations) {
    out["deviation"] = Pair(d.temperature, d.humidity);
    out["beyond_tolerance"] = d.beyond;
  }
  return out;
}

}  // namespace

// Rounds up to whole steps, then applies the floor. If the step were 50, a wanted 120 would make
// 2.4 steps, rounded up to 3, so 150.
int FittedTimeoutMs(double slowest_ms) {
  const double wanted = kTimeoutSlowestTimes * slowest_ms + kTimeoutMarginMs;
  const int steps = static_cast<int>(std::ceil(wanted / kTimeoutStepMs));
  return std::max(kTimeoutFloorMs, steps * kTimeoutStepMs);
}

std::string SettleCommand(const ScanOptions& options,
                          const FoundSensor& found) {
  std::string out = "sensor-bench scan " + ShellWord(options.port) +
                    " --slaves " + std::to_string(found.slave) + " --bauds " +
                    std::to_string(found.link.baud) + " --parity " +
                    std::string(1, found.link.parity);
  // Options at their default are left out, which keeps the command short; run without them, it
  // gets the same values.
  if (options.timeout_ms != ScanOptions{}.timeout_ms) {
    out += " --timeout-ms " + std::to_string(options.timeout_ms);
  }
  if (options.mode != ScanOptions{}.mode) {
    out += " --mode " + std::to_string(options.mode);
  }
  // T and H stand for the room's values, to be filled in by the user, as does FILE when this scan
  // had no config to write.
  out += " --room-temperature T --room-humidity H --write-config " +
         (options.write_config.empty() ? std::string("FILE")
                                       : ShellWord(options.write_config));
  return out;
}

// The data id is not set here, as it depends on the other entries; ScannedConfig::Place assigns
// it.
DeviceEntry ScannedEntry(const ScanOptions& options, const FoundSensor& found,
                         const Verdict& verdict, const std::string& scanned) {
  DeviceEntry entry;
  entry.port = options.port;
  Json::Value& app = entry.settings["appSetting"];
  app[Key(config::AppSetting::kBMode)] = options.mode;
  // An entry gets either a version or the unsettled mark, never both. Place relies on the mark to
  // tell which entries a later scan may replace.
  if (verdict.version) {
    app[Key(config::AppSetting::kVersion)] = *verdict.version;
  } else {
    entry.unsettled = Unsettled{verdict.candidates,
                                SettleCommand(options, found), verdict.why};
  }
  Json::Value& link = entry.settings["link"];
  link[standin::kBaudRange.key] = found.link.baud;
  link["parity"] = std::string(1, found.link.parity);
  link[standin::kStopBitsRange.key] = found.link.stop_bits;
  link[standin::kSlaveRange.key] = found.slave;
  // Derived from the slowest answer measured for this slave, not from the timeout the scan itself
  // used.
  link[standin::kTimeoutRange.key] = FittedTimeoutMs(found.slowest_ms);
  entry.commissioning = Commissioning(options, found, verdict, scanned);
  return entry;
}

}  // namespace bench
