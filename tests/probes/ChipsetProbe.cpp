#include "ChipsetProbe.h"

extern "C" const ChipsetProbeApi Probe = {GetPchSeries, GetGpioGroupTable, &PchSeriesCache, GetGpioPadGpeNumber,
                                          &PchSupportCache};
