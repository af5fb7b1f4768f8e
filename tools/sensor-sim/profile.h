// What an emulated sensor measures, answer by answer: a temperature and a
// humidity waveform, occasional temperature spikes, and the answers it
// drops or garbles so that every path of the plug-in can be shown.
#pragma once

#include <vector>

#include <json/value.h>

namespace sensor_sim {

// One measured quantity over the rounds of a run.
struct Waveform {
  enum class Kind { kConstant, kRamp, kSteps };
  Kind kind = Kind::kConstant;
  double value = 0;           // constant
  double from = 0, to = 0;    // ramp: from -> to -> from ...
  double per_round = 0;       // ramp: change per round
  std::vector<double> steps;  // steps: values in turn, cycling
  unsigned int hold = 1;      // steps: rounds each value is held

  static Waveform Constant(double value) {
    Waveform wave;
    wave.value = value;
    return wave;
  }
  double At(unsigned int round) const;
};

struct Reading {
  double temperature = 0;
  double humidity = 0;
  bool spike = false;
};

enum class Fault { kNone, kDrop, kGarble, kLate, kBusy };

struct Profile {
  Waveform temperature = Waveform::Constant(23.5);
  Waveform humidity = Waveform::Constant(45.0);
  unsigned int spike_every = 0;  // every Nth round reads spike_rise higher
  double spike_rise = 6.0;
  unsigned int drop_every = 0;    // every Nth request goes unanswered
  unsigned int garble_every = 0;  // every Nth answer has a corrupted byte
  unsigned int late_every = 0;    // every Nth answer comes late_ms late
  unsigned int late_ms = 1000;
  // Every Nth request is answered with exception 04, as a sensor that
  // cannot read its element just then.
  unsigned int busy_every = 0;
  // Each request is echoed before its answer, as by an adapter without
  // echo suppression.
  bool echo = false;
  // The emulated line this sensor is on takes a real line's time at the
  // device's baud rate (LineOptions::paced); on any sensor of a line, for
  // the whole line.
  bool paced = false;
  // Every holding and input register answers, zeros where the version has
  // none, as many sensors do; off: reads outside its registers get
  // exception 02.
  bool answers_all = false;
  unsigned int lines = 2;  // text-line sensor: lines per record

  Reading At(unsigned int round) const;
  Fault FaultAt(unsigned int request) const;
};

// Reads a profile object (documented in the README). Throws
// std::invalid_argument naming the member that is wrong.
Profile ReadProfile(const Json::Value& profile);

}  // namespace sensor_sim
