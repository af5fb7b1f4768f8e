// One poll of the sensor: the request its version needs, or in simulation the
// stored reading published at once.
#include "device/acquisition/read_request.h"
#include "device/acquisition/sensor_versions.h"
#include "device/general_temp_humid.h"

int GeneralTempHumid::RefreshStatus() {
  const auto round = HoldRound();
  if (sim_) {
    RoundDone();
    return 0;
  }
  SMDSPDevice::RefreshStatus();
  const acquisition::SensorVersion& sensor =
      acquisition::SensorVersionOf(version_);
  // Every poll restarts a two-step exchange, whatever the last round left.
  if (sensor.second_request.kind != acquisition::Request::kNone) {
    step_ = acquisition::kAwaitingTemperature;
  }
  acquisition::SendReadRequest(*this, sensor.request);
  return 1;
}
