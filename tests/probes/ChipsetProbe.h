// The chipset support of the images, compiled on its own into a probe
// module, to call its operations directly.
#pragma once
#include "chipset/GpioGpe.h"
#include "chipset/GpioGroupTables.h"
#include "chipset/PchSeries.h"
#include "probes/Probe.h"

struct ChipsetProbeApi {
  PchSeries (*GetPchSeries)();
  const GpioGroupInfo *(*GetGpioGroupTable)(UINTN *Count);
  const PchSeries *PchSeriesCache;
  EFI_STATUS (*GetGpioPadGpeNumber)(GpioPad Pad, UINT32 *GpeNumber);
  const PchSupport *PchSupportCache;
};
