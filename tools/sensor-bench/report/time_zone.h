// The time zone the page names for its times. A trace holds local times
// only, so the zone is the one of the machine that makes the report (the
// bench machine, as a rule), at the times of the run.
#pragma once

#include <optional>
#include <string>

namespace bench::report {

// The offset from UTC, in minutes, that local time `local_ms` (a model
// time: the local clock read as UTC) had in this machine's zone.
std::optional<int> UtcOffsetAt(double local_ms);
// "UTC+01:00", "UTC-03:30", "UTC+00:00".
std::string OffsetText(int minutes);
// The zone's name: TZ, else the zone /etc/localtime links to, else
// /etc/timezone; empty when none says.
std::string ZoneName();
// "UTC+01:00, Europe/Berlin"; across a change of offset "UTC+01:00 to
// UTC+02:00, Europe/Berlin".
std::string ZoneText(double from_ms, double to_ms);

}  // namespace bench::report
