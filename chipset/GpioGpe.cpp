#include "GpioGpe.h"
#include "../platform/HardwareAccess.h"
#include "GpioGroupTables.h"
#include "PchAddress.h"
#include "PchSeries.h"

constinit PchSupport PchSupportCache = PchSupport::NotSupported;

constexpr UINT16 PmcAbsentVendorId = 0xFFFF;
constexpr UINT32 PwrmBaseMask = 0xFFFF0000;
constexpr UINT32 GpioCfgOffset = 0x120;
// GPIO_CFG: GPE0_DW0 in bits 3..0, GPE0_DW1 in bits 7..4, GPE0_DW2 in bits
// 11..8, each the group index routed to GPEs 32 * k to 32 * k + 31.
constexpr UINT32 GpeBlockCount = 3;
constexpr UINT32 GpeBlockFieldBits = 4;
constexpr UINT32 GpeBlockFieldMask = 0xF;
constexpr UINT32 GpesPerBlock = 32;

EFI_STATUS GetGpioPadGpeNumber(GpioPad Pad, UINT32 *GpeNumber) {
  if (PchSupportCache == PchSupport::NotSupported)
    PchSupportCache = ClassifyLpcDeviceId(MmioRead16(LpcDeviceIdAddress)) != PchSeriesUnknown
                          ? PchSupport::Supported
                          : PchSupport::NotSupported;
  // Without a supported PCH there is no table, and the count of 0 rejects
  // every group. The table's one read is here: for a constant pad it folds
  // to one count per family, which keeps the tables out of the image.
  UINT32 Group = GpioPadGroupIndex(Pad);
  UINTN GroupCount = 0;
  UINT32 PadCount = 0;
  if (PchSupportCache == PchSupport::Supported) {
    const GpioGroupInfo *Table = GetGpioGroupTable(&GroupCount);
    if (Group < GroupCount)
      PadCount = Table[Group].PadCount;
  }

  PchSeries Series = GetPchSeries();
  if (Series == PchSeriesUnknown || GpioPadChipsetId(Pad) != Series)
    return EFI_UNSUPPORTED;
  // The chipset ID matches the family, so the group number lies in the
  // family's range exactly when the group index is below its group count.
  if (Group >= GroupCount || GpioPadNumber(Pad) >= PadCount)
    return EFI_INVALID_PARAMETER;

  if (MmioRead16(PmcVendorIdAddress) == PmcAbsentVendorId)
    return EFI_DEVICE_ERROR;
  UINT32 PwrmBase = MmioRead32(PmcPwrmBaseAddress) & PwrmBaseMask;
  UINT32 GpioCfg = MmioRead32(PwrmBase + GpioCfgOffset);

  // The lowest block routed to the group wins.
  for (UINT32 Block = 0; Block < GpeBlockCount; ++Block)
    if (((GpioCfg >> (Block * GpeBlockFieldBits)) & GpeBlockFieldMask) == Group) {
      *GpeNumber = GpioPadNumber(Pad) + Block * GpesPerBlock;
      return EFI_SUCCESS;
    }
  *GpeNumber = GpioGpeShared;
  return EFI_SUCCESS;
}
