/*
 * Writes what was found for one sensor to the report stream, as a heading line for the slave with
 * indented lines under it. The three printers decide nothing themselves: they show the candidates,
 * the verdict Settle reached on them, and where ScannedConfig placed the resulting entry.
 */
#include "tools/sensor-bench/scan/scan_report.h"

#include "tools/sensor-bench/shared/terminal_text.h"

namespace bench {

using scan_identify::Candidate;

void PrintCandidates(FILE* report, const standin::LinkSettings& link, int slave,
                     const std::vector<Candidate>& candidates) {
  std::fprintf(report, "slave %d at %d baud, parity %c:", slave, link.baud,
               link.parity);
  // The heading has no line end yet, so this text completes it, while candidates go on lines of
  // their own.
  if (candidates.empty()) {
    std::fprintf(report, " answers, but no version's registers fit\n");
    return;
  }
  std::fprintf(report, "\n");
  for (const Candidate& c : candidates) {
    std::fprintf(report, "  version %d: %.2f C, %.2f %%RH\n", c.version,
                 c.reading.temperature, c.reading.humidity);
  }
  // A lone candidate needs no explanation, and WhyAlike needs a list that is not empty.
  if (candidates.size() > 1) {
    std::fprintf(report,
                 "  versions %s cannot be told apart on this slave: %s\n",
                 scan_identify::VersionList(candidates).c_str(),
                 scan_identify::WhyAlike(candidates).c_str());
  }
}

void PrintVerdict(FILE* report, const scan_settle::Verdict& verdict) {
  for (const std::string& note : verdict.notes) {
    std::fprintf(report, "  %s\n", note.c_str());
  }
  // Empty without a reference. A settled version can be flagged here too, because Settle takes a
  // lone remaining candidate however far from the reference it reads.
  for (const scan_settle::Deviation& d : verdict.deviations) {
    std::fprintf(report, "  version %d is %s off the reference%s\n", d.version,
                 scan_settle::DeviationText(d).c_str(),
                 d.beyond ? ": beyond the tolerance: a sensor in the sun or "
                            "miswired?"
                          : "");
  }
  if (!verdict.version) {
    std::fprintf(report, "  unsettled: %s\n", verdict.why.c_str());
  }
}

void PrintPlaced(FILE* report, const ScannedConfig& config,
                 const ScannedConfig::Placed& placed,
                 const DeviceEntry& entry) {
  const std::string file = ForTerminal(config.path());
  switch (placed.placement) {
    case ScannedConfig::Placement::kKept:
      // Returning here skips the settle command and the entry, as nothing new was placed.
      std::fprintf(report, "  already dev %u of %s: not added again\n",
                   placed.data_id, file.c_str());
      return;
    case ScannedConfig::Placement::kSettled:
      // The replacing entry may itself be unsettled, so this case goes on to the settle command
      // below.
      std::fprintf(report, "  replaces unsettled dev %u of %s%s\n",
                   placed.data_id, file.c_str(),
                   entry.unsettled ? ", still unsettled" : ": settled");
      break;
    case ScannedConfig::Placement::kAdded:
      break;
  }
  if (entry.unsettled) {
    std::fprintf(report, "  settle it with: %s\n",
                 ForTerminal(entry.unsettled->settle).c_str());
  }
  std::fprintf(report, "  entry: %s\n",
               ScannedJson(EntryJson(entry), false).c_str());
}

}  // namespace bench
