// The JSON snapshot of the latest reading.
#include "device/general_temp_humid.h"

void GeneralTempHumid::GenJsonData() {}
