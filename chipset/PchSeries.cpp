#include "PchSeries.h"
#include "../platform/HardwareAccess.h"
#include "PchAddress.h"

constinit PchSeries PchSeriesCache = PchSeriesUnknown;

// H: 0xA140..0xA14B and 0xA14D..0xA150 (0xA14C is not an H part).
constexpr UINT16 PchHFirstId = 0xA140;
constexpr UINT16 PchHLastId = 0xA150;
constexpr UINT16 PchHGapId = 0xA14C;
// LP: 0x9D40..0x9D43, 0x9D46 and 0x9D48, as a bit set over 0x9D40..0x9D48.
constexpr UINT16 PchLpFirstId = 0x9D40;
constexpr UINT16 PchLpIdSet = 0b1'0100'1111;
constexpr UINT16 PchLpIdSpan = 9;

PchSeries ClassifyLpcDeviceId(UINT16 DeviceId) {
  if (DeviceId >= PchHFirstId && DeviceId <= PchHLastId && DeviceId != PchHGapId)
    return PchSeriesH;
  UINT16 LpIndex = static_cast<UINT16>(DeviceId - PchLpFirstId);
  if (LpIndex < PchLpIdSpan && ((PchLpIdSet >> LpIndex) & 1) != 0)
    return PchSeriesLp;
  return PchSeriesUnknown;
}

PchSeries GetPchSeries() {
  if (PchSeriesCache != PchSeriesUnknown)
    return PchSeriesCache;
  PchSeriesCache = ClassifyLpcDeviceId(MmioRead16(LpcDeviceIdAddress));
  return PchSeriesCache;
}
