// The spike filter of the integer sensor versions: a sudden temperature rise
// is held back for a while, in case it is a glitch of the sensor.
#pragma once

namespace spike_filter {

// A rise above this many degrees over a positive previous reading is taken
// for a spike and held back ...
inline constexpr float kSpikeRise = 3.0f;
// ... for at most this many rounds in a row; from the next one on it passes.
inline constexpr int kMostHeldRounds = 29;

// The reading to publish, given the previous published one. A previous
// reading at or below zero turns the filter off and leaves the count alone.
inline float Filtered(float reading, float previous, int& spike_count) {
  if (!(previous > 0.0f)) return reading;
  const float rise = reading - previous;
  if (rise > kSpikeRise) {
    ++spike_count;
    return spike_count <= kMostHeldRounds ? previous : reading;
  }
  spike_count = 0;
  return reading;
}

}  // namespace spike_filter
