#include "ChipsetProbe.h"

extern "C" const ChipsetProbeApi ChipsetProbe = {GetPchSeries, GetGpioGroupTable, &PchSeriesCache,
                                                    GetGpioPadGpeNumber, &PchSupportCache};
