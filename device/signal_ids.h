// Signal and threshold identifiers: twelve-digit texts in which the threshold
// form of a signal differs in two characters, the 4th ('1' -> '6') and the
// 9th ('0' -> '1').
#pragma once

#include <string>

namespace signal_ids {

// Writes the threshold id of `signal_id` into `threshold_id`; false, with
// `threshold_id` untouched, when the id is too short to have both positions.
inline bool ThresholdIdOf(const std::string& signal_id,
                          std::string& threshold_id) {
  if (signal_id.size() < 9) return false;
  threshold_id = signal_id;
  threshold_id[3] = '6';
  threshold_id[8] = '1';
  return true;
}

}  // namespace signal_ids
