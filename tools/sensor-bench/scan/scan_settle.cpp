/*
 * Narrows the candidates for one slave to a version, or records why that cannot be done. Settle
 * copies the candidates into a working list and passes it through two steps that shrink it, first
 * by register evidence and then by merging versions the plug-in reads alike. If more than one is
 * left, a reference reading decides by distance; without one the verdict stays open. The steps
 * share the Verdict, adding their notes in the order they run, and neither shrinking step ever
 * empties a list that had a candidate.
 */
#include "tools/sensor-bench/scan/scan_settle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tools/sensor-bench/scan/version_rows.h"

namespace bench::scan_settle {

namespace {

using scan_identify::AnsweredRegisters;
using scan_identify::Candidate;
using scan_identify::Register;

std::string Versions(const std::vector<Candidate>& candidates) {
  return scan_identify::VersionList(candidates);
}

std::string Fixed(double value, const char* format = "%.2f") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string RegisterText(const Register& r) {
  return std::string(r.first == 0x04 ? "input" : "holding") + " register " +
         std::to_string(r.second);
}

bool Reads(const Candidate& c, const Register& r) {
  const std::vector<Register> reads = scan_identify::ValueRegisters(*c.map);
  return std::find(reads.begin(), reads.end(), r) != reads.end();
}

// Step 1: a nonzero register that one candidate reads and another does not
// rules the other out. When it would rule out every one, the answers
// contradict each other and none is ruled out.
void RuleOutByRegisters(std::vector<Candidate>& left,
                        const AnsweredRegisters& answered, Verdict& verdict) {
  // One reason per candidate, at the same index as in `left`. The list stays whole until every
  // pair is compared, so a version already ruled out can still rule out others and the result does
  // not depend on their order.
  std::vector<std::string> reasons(left.size());
  std::set<Register> zeros;  // registers that would have told, but hold 0
  for (size_t y = 0; y < left.size(); ++y) {
    for (size_t x = 0; x < left.size() && reasons[y].empty(); ++x) {
      if (x == y) continue;
      for (const Register& r : scan_identify::ValueRegisters(*left[x].map)) {
        const auto value = answered.find(r);
        // A register that both read, or that the slave did not answer, says nothing about which of
        // the two it is.
        if (Reads(left[y], r) || value == answered.end()) continue;
        // Zero is no evidence either way: it may be an unused register or a real word that happens
        // to be 0. It is only remembered for the note below.
        if (value->second == 0) {
          zeros.insert(r);
          continue;
        }
        reasons[y] = "version " + std::to_string(left[y].version) +
                     " ruled out: " + RegisterText(r) + ", which version " +
                     std::to_string(left[x].version) + " reads and it does " +
                     "not, holds " + std::to_string(value->second);
        break;
      }
    }
  }
  const size_t ruled_out = static_cast<size_t>(
      std::count_if(reasons.begin(), reasons.end(),
                    [](const std::string& r) { return !r.empty(); }));
  // Both cases leave `left` untouched. If the slave holds nonzero values in a register only A
  // reads and in one only B reads, each rules the other out, and dropping both would leave no
  // candidate. The zeros are listed only when nothing was ruled out; then no search stopped early,
  // so the list is complete.
  if (ruled_out == 0 || ruled_out == left.size()) {
    if (!zeros.empty() && ruled_out == 0) {
      std::string listed;
      for (const Register& r : zeros) {
        listed += (listed.empty() ? "" : " and ") + RegisterText(r);
      }
      verdict.notes.push_back(listed +
                              (zeros.size() == 1 ? " holds" : " hold") +
                              " 0: nothing else it answered tells versions " +
                              Versions(left) + " apart");
    }
    return;
  }
  std::vector<Candidate> kept;
  for (size_t i = 0; i < left.size(); ++i) {
    if (reasons[i].empty()) {
      kept.push_back(left[i]);
    } else {
      verdict.notes.push_back(reasons[i]);
    }
  }
  left = kept;
}

// Step 2: each group of candidates the plug-in reads alike becomes the one
// it is best read as, at the place of the group's first.
void OneOfEachReadAlike(std::vector<Candidate>& left, Verdict& verdict) {
  std::vector<Candidate> kept;
  std::vector<bool> grouped(left.size(), false);
  for (size_t i = 0; i < left.size(); ++i) {
    // Already merged into an earlier group. With candidates A, B, C where A and C read alike, the
    // result is the pick of A and C, then B.
    if (grouped[i]) continue;
    std::vector<Candidate> group{left[i]};
    for (size_t j = i + 1; j < left.size(); ++j) {
      if (!grouped[j] &&
          version_rows::ReadAlike(left[i].version, left[j].version)) {
        group.push_back(left[j]);
        grouped[j] = true;
      }
    }
    bool identical = true;
    // Points into `group`, which no longer grows, so the pointer stays valid. The sorting further
    // down works on a copy for the same reason.
    const Candidate* taken = &group.front();
    for (const Candidate& c : group) {
      // Each member is compared with the current pick, which was itself compared with the pick
      // before it, so the chain covers the whole group even when `taken` changes.
      identical =
          identical && version_rows::IdenticalRows(taken->version, c.version);
      // The lower cost wins, and on equal cost the lower version number. Identical rows cost the
      // same, so among them the lowest number is taken whatever order they came in.
      if (version_rows::CheaperOnTheWire(c.version, taken->version) ||
          (!version_rows::CheaperOnTheWire(taken->version, c.version) &&
           c.version < taken->version)) {
        taken = &c;
      }
    }
    kept.push_back(*taken);
    if (group.size() == 1) continue;
    std::vector<Candidate> sorted = group;
    std::sort(sorted.begin(), sorted.end(),
              [](const Candidate& a, const Candidate& b) {
                return a.version < b.version;
              });
    const std::string taken_text =
        "version " + std::to_string(taken->version) + " taken";
    if (identical) {
      verdict.notes.push_back("versions " + Versions(sorted) +
                              " are the same row of the plug-in's table: " +
                              taken_text + ", the lower");
      continue;
    }
    std::string note = "versions " + Versions(sorted) +
                       " read alike: " + taken_text +
                       ", which costs least on the wire";
    for (const Candidate& c : sorted) {
      if (c.version == taken->version) continue;
      const std::string difference =
          version_rows::DifferenceText(taken->version, c.version);
      note += "; version " + std::to_string(c.version) + " " +
              (difference.empty() ? "is the same row" : difference);
    }
    verdict.notes.push_back(note);
  }
  left = kept;
}

std::string ReadingText(const sensor_sim::Reading& reading) {
  return Fixed(reading.temperature) + " C, " + Fixed(reading.humidity) + " %RH";
}

// Whether the candidates read the same, as the scan shows them.
bool ReadTheSame(const std::vector<Candidate>& left) {
  const std::string first = ReadingText(left.front().reading);
  // Compares the two-decimal text, not the doubles: 21.504 and 21.496 both show as 21.50 and count
  // as the same.
  return std::all_of(left.begin(), left.end(), [&first](const Candidate& c) {
    return ReadingText(c.reading) == first;
  });
}

Deviation DeviationOf(const Candidate& c, const Reference& reference) {
  Deviation d{c.version,
              c.reading,
              c.reading.temperature - reference.temperature,
              c.reading.humidity - reference.humidity,
              0,
              false};
  // The worse of the two values sets the distance. A reading 0.5 C and 4 %RH off is max(0.25, 0.8)
  // = 0.8 units. Exactly 1 unit is still within the tolerance.
  d.units = std::max(std::fabs(d.temperature) / kTemperatureTolerance,
                     std::fabs(d.humidity) / kHumidityTolerance);
  d.beyond = d.units > 1;
  return d;
}

std::string UnitsText(const Deviation& d) {
  return "version " + std::to_string(d.version) + " is " + Fixed(d.units) +
         " tolerances off";
}

// Step 3: the candidate clearly nearest the reference.
void Nearest(const std::vector<Candidate>& left, const Reference& reference,
             Verdict& verdict) {
  // Needs at least two candidates, as it reads the first two distances; Settle calls it only when
  // more than one is left.
  std::vector<Deviation> by_distance;
  by_distance.reserve(left.size());
  for (const Candidate& c : left) {
    by_distance.push_back(DeviationOf(c, reference));
  }
  // Stable, so candidates at equal distance keep their order in the text.
  std::stable_sort(
      by_distance.begin(), by_distance.end(),
      [](const Deviation& a, const Deviation& b) { return a.units < b.units; });
  const Deviation& nearest = by_distance[0];
  const Deviation& next = by_distance[1];
  const std::string reference_text =
      "the reference " +
      ReadingText({reference.temperature, reference.humidity, false});
  // Both conditions must hold. Distances 0.25 and 1.5 settle on the first, being 1.25 apart; 0.25
  // and 1.0 do not, being only 0.75 apart; 1.2 and 3.0 do not, as the nearest is itself beyond the
  // tolerance.
  if (nearest.units <= 1 && next.units - nearest.units >= kSettleMargin) {
    verdict.version = nearest.version;
    verdict.notes.push_back("version " + std::to_string(nearest.version) +
                            " taken: nearest " + reference_text + " (" +
                            UnitsText(nearest) + ", " + UnitsText(next) + ")");
    return;
  }
  std::string distances;
  for (const Deviation& d : by_distance) {
    distances += (distances.empty() ? "" : ", ") + UnitsText(d);
  }
  verdict.why = "no version is clearly nearest " + reference_text + ": " +
                distances +
                "; the nearest is taken within 1 tolerance and 1 nearer than "
                "the next";
}

}  // namespace

// Needs at least one candidate. Registers are weighed before look-alikes are merged, so that cost
// on the wire chooses only among versions the answers have not ruled out.
Verdict Settle(const std::vector<Candidate>& candidates,
               const AnsweredRegisters& answered,
               const std::optional<Reference>& reference) {
  Verdict verdict;
  std::vector<Candidate> left = candidates;
  RuleOutByRegisters(left, answered, verdict);
  OneOfEachReadAlike(left, verdict);
  if (left.size() == 1) {
    // A lone candidate is taken without asking the reference, which then only adds its deviation
    // below.
    verdict.version = left.front().version;
  } else if (reference) {
    Nearest(left, *reference, verdict);
  } else if (ReadTheSame(left)) {
    verdict.why = "versions " + Versions(left) + " fit its answers and read " +
                  ReadingText(left.front().reading) +
                  " alike at these values: a scan once its reading has "
                  "changed may tell them apart";
  } else {
    verdict.why = "versions " + Versions(left) +
                  " fit its answers: " + scan_identify::WhyAlike(left);
  }
  if (!verdict.version) {
    // Taken from `left`, so versions ruled out or merged into another are not listed as still in
    // question.
    for (const Candidate& c : left) verdict.candidates.push_back(c.version);
  }
  if (reference) {
    for (const Candidate& c : left) {
      // Once settled, the deviations of the candidates that lost are left out.
      if (!verdict.version || c.version == *verdict.version) {
        verdict.deviations.push_back(DeviationOf(c, *reference));
      }
    }
  }
  return verdict;
}

std::string NoteText(const Verdict& verdict) {
  std::string out;
  for (const std::string& note : verdict.notes) {
    out += (out.empty() ? "" : "; ") + note;
  }
  return out;
}

std::string DeviationText(const Deviation& deviation) {
  return Fixed(deviation.temperature, "%+.2f") + " C, " +
         Fixed(deviation.humidity, "%+.2f") + " %RH";
}

}  // namespace bench::scan_settle
