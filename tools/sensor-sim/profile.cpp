/*
 * Turns a JSON profile into the numbers an emulated sensor is driven by, then answers from them by
 * index alone. ReadProfile checks and copies the members once, throwing at the first wrong one.
 * Afterwards Profile::At gives the reading of a round and FaultAt the fault of a request. Both are
 * const and keep no counter, so the caller owns the round and request numbers, and the same number
 * gives the same result again.
 */
#include "tools/sensor-sim/profile.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace sensor_sim {

namespace {

[[noreturn]] void Bad(const std::string& key, const std::string& why) {
  throw std::invalid_argument("emulator \"" + key + "\": " + why);
}

double NumberOf(const Json::Value& value, const std::string& key) {
  if (!value.isNumeric()) Bad(key, "must be a number");
  return value.asDouble();
}

// A const lookup of an absent member gives null, so a missing member and an explicit null both
// take the fallback.
unsigned int CountOf(const Json::Value& object, const char* key,
                     unsigned int fallback) {
  const Json::Value& value = object[key];
  if (value.isNull()) return fallback;
  // The type test must come first: asUInt throws an error of its own on a value that does not fit,
  // such as -1.
  if (!value.isUInt() || value.asUInt() > 1000000) {
    Bad(key, "must be a whole number from 0");
  }
  return value.asUInt();
}

// A waveform is a number (constant) or an object with "kind".
Waveform ReadWaveform(const Json::Value& value, const std::string& key,
                      const Waveform& fallback) {
  // The fallback stands in only for the whole waveform. An object starts from a blank Waveform, so
  // members it leaves out are not taken from the fallback.
  if (value.isNull()) return fallback;
  Waveform wave;
  if (value.isNumeric()) {
    wave.value = value.asDouble();
    return wave;
  }
  if (!value.isObject()) Bad(key, "must be a number or an object");
  const std::string kind =
      value["kind"].isString() ? value["kind"].asString() : "constant";
  if (kind == "constant") {
    wave.value = NumberOf(value["value"], key + ".value");
  } else if (kind == "ramp") {
    wave.kind = Waveform::Kind::kRamp;
    wave.from = NumberOf(value["from"], key + ".from");
    wave.to = NumberOf(value["to"], key + ".to");
    wave.per_round = NumberOf(value["per_round"], key + ".per_round");
  } else if (kind == "steps") {
    wave.kind = Waveform::Kind::kSteps;
    const Json::Value& steps = value["values"];
    if (!steps.isArray() || steps.empty()) {
      Bad(key + ".values", "must be a list of numbers");
    }
    for (const Json::Value& step : steps) {
      wave.steps.push_back(NumberOf(step, key + ".values"));
    }
    wave.hold = CountOf(value, "hold", 1);
    // Waveform::At divides by hold, so 0 is refused here, just as an empty list is refused above.
    if (wave.hold == 0) Bad(key + ".hold", "must be at least 1");
  } else {
    Bad(key + ".kind", "must be \"constant\", \"ramp\" or \"steps\"");
  }
  return wave;
}

// The index counts from 0 and the first hit comes at the end of a full period: n = 3 hits 2, 5 and
// 8. With n = 0 it never hits, which is how a fault or spike is switched off.
bool Every(unsigned int n, unsigned int index) {
  return n > 0 && (index + 1) % n == 0;
}

// ReadProfile refuses a name that is not in this list, so a new profile member has to be added
// here as well as read there.
constexpr const char* kProfileKeys[] = {
    "temperature",  "humidity",    "spike_every", "spike_rise", "drop_every",
    "garble_every", "late_every",  "late_ms",     "busy_every", "echo",
    "lines",        "answers_all", "paced"};

bool IsProfileKey(const std::string& key) {
  for (const char* known : kProfileKeys) {
    if (key == known) return true;
  }
  return false;
}

}  // namespace

double Waveform::At(unsigned int round) const {
  switch (kind) {
    case Kind::kConstant:
      return value;
    case Kind::kSteps:
      // With hold 2 and steps 10, 20, 30, round 5 gives 5 / 2 = 2, so 30, and round 6 wraps to 10.
      return steps[(round / hold) % steps.size()];
    case Kind::kRamp: {
      const double span = std::fabs(to - from);
      const double step = std::fabs(per_round);
      // A span of 0 would make the fmod below divide by 0 and give NaN.
      if (span == 0 || step == 0) return from;
      const double direction = to > from ? 1 : -1;
      // One period is the way there and back. From 20 to 24 by 1, the span is 4 and the period 8:
      // round 5 is 1 past the top, so 23, and round 8 is back at 20.
      const double pos = std::fmod(round * step, 2 * span);
      return pos <= span ? from + direction * pos
                         : to - direction * (pos - span);
    }
  }
  return value;
}

Reading Profile::At(unsigned int round) const {
  Reading reading{temperature.At(round), humidity.At(round), false};
  if (Every(spike_every, round)) {
    reading.temperature += spike_rise;
    reading.spike = true;
  }
  return reading;
}

// The order decides when several fall on one request, since only one fault is returned: with
// drop_every 2 and garble_every 4, request 3 is dropped and garbling never shows.
Fault Profile::FaultAt(unsigned int request) const {
  if (Every(drop_every, request)) return Fault::kDrop;
  if (Every(garble_every, request)) return Fault::kGarble;
  if (Every(late_every, request)) return Fault::kLate;
  if (Every(busy_every, request)) return Fault::kBusy;
  return Fault::kNone;
}

Profile ReadProfile(const Json::Value& profile) {
  Profile out;
  if (profile.isNull()) return out;
  if (!profile.isObject()) Bad("emulator", "must be an object");
  // Names are checked before any value is read, so a misspelt member is reported instead of
  // silently leaving its default.
  for (const std::string& key : profile.getMemberNames()) {
    if (!IsProfileKey(key)) Bad(key, "is not a profile member");
  }
  out.temperature =
      ReadWaveform(profile["temperature"], "temperature", out.temperature);
  out.humidity = ReadWaveform(profile["humidity"], "humidity", out.humidity);
  out.spike_every = CountOf(profile, "spike_every", 0);
  if (!profile["spike_rise"].isNull()) {
    out.spike_rise = NumberOf(profile["spike_rise"], "spike_rise");
  }
  out.drop_every = CountOf(profile, "drop_every", 0);
  out.garble_every = CountOf(profile, "garble_every", 0);
  out.late_every = CountOf(profile, "late_every", 0);
  out.late_ms = CountOf(profile, "late_ms", out.late_ms);
  out.busy_every = CountOf(profile, "busy_every", 0);
  for (const auto& [key, flag] :
       {std::pair<const char*, bool*>{"echo", &out.echo},
        std::pair<const char*, bool*>{"answers_all", &out.answers_all},
        std::pair<const char*, bool*>{"paced", &out.paced}}) {
    if (profile[key].isNull()) continue;
    if (!profile[key].isBool()) Bad(key, "must be true or false");
    *flag = profile[key].asBool();
  }
  out.lines = CountOf(profile, "lines", 2);
  if (out.lines != 1 && out.lines != 2) Bad("lines", "must be 1 or 2");
  return out;
}

}  // namespace sensor_sim
