// Value queries by signal name: the latest reading, while it is fresh.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "device/general_temp_humid.h"

namespace {

// A reading is served for up to this many seconds after its round.
constexpr std::int64_t kFreshSeconds = 60;

// Any name beginning with this prefix asks for the temperature signal.
constexpr char kTemperatureSignalPrefix[] = "911143000";
constexpr std::string::size_type kTemperatureSignalPrefixLength =
    sizeof kTemperatureSignalPrefix - 1;

// Whether a reading taken at `taken` is too old at `now`. Its age is the
// query's whole second less the round's, as a second-resolution clock
// counts it: under kFreshSeconds elapsed it is fresh and from
// kFreshSeconds + 1 on stale, whatever part of its second the round fell
// in; in the second between, that part decides.
bool IsStale(std::chrono::steady_clock::time_point taken,
             std::chrono::steady_clock::time_point now) {
  using std::chrono::seconds;
  const auto elapsed = now - taken;
  if (elapsed < seconds(kFreshSeconds)) return false;
  if (elapsed >= seconds(kFreshSeconds + 1)) return true;
  return now >= std::chrono::floor<seconds>(taken) + seconds(kFreshSeconds + 1);
}

}  // namespace

// Queries may come from any thread while a round runs: they read the
// reading the last round published, never the record being filled.
float GeneralTempHumid::Get_Value(unsigned int /*index*/,
                                  const std::string& name) const {
  const std::optional<PublishedReading> latest = published_.Latest();
  if (!latest) throw std::out_of_range("数据未就绪");

  // Counted on the monotonic clock: setting the wall clock back or forward
  // neither keeps a dead sensor's reading fresh nor ages a new one.
  if (IsStale(latest->taken, clock_->Monotonic())) {
    throw std::out_of_range("数据已超时");
  }

  const GeneralTempHumid_Data_t& record = latest->record;
  if (name == "value") return record.temperature;
  if (name.compare(0, kTemperatureSignalPrefixLength,
                   kTemperatureSignalPrefix) == 0) {
    return record.temperature;
  }
  if (name == "humid") return record.humidity;
  throw std::out_of_range("错误的索引号");
}
