// The alarm pass of every round.
#include "device/general_temp_humid.h"

void GeneralTempHumid::RunCheckThreshold() {}
