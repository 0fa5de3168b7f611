/*
 * Chooses a group table and its matching record count from a single family lookup.
 */
#include "GpioGroupTables.h"
#include "PchSeries.h"

const GpioGroupInfo *GetGpioGroupTable(UINTN *Count) {
  if (GetPchSeries() == PchSeriesLp) {
    *Count = GpioGroupCountLp;
    return GpioGroupTableLp;
  }
  *Count = GpioGroupCountH;
  return GpioGroupTableH;
}
