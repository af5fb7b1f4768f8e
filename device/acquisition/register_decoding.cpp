// Decoding of a Modbus answer into a reading.
#include "device/general_temp_humid.h"

int GeneralTempHumid::process_payload(SPModbus::tab_type, unsigned int) {
  return 0;
}
