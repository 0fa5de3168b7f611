// PCH family identification from the LPC bridge's device ID, with a cache
// that spares the configuration read once the family is known.
#pragma once
#include "../platform/UefiBase.h"

typedef UINT32 PchSeries;
constexpr PchSeries PchSeriesH = 1;
constexpr PchSeries PchSeriesLp = 2;
constexpr PchSeries PchSeriesUnknown = 3;

// 3 at load; holds the family once identified.
extern PchSeries PchSeriesCache;

// The family that a device ID of the LPC bridge names (PchSeriesUnknown for
// an ID in neither set). Reads nothing.
PchSeries ClassifyLpcDeviceId(UINT16 DeviceId);

PchSeries GetPchSeries();
