// Register descriptions of the GPIO groups of the two PCH families.
#pragma once
#include "../platform/UefiBase.h"

// An offset field holding this value: the group has no such register.
constexpr UINT32 GpioNoRegister = 0xFFFFFFFF;

struct GpioGroupInfo {
  UINT32 PortId;
  UINT32 PadOwnershipOffset;
  UINT32 HostOwnershipOffset;
  UINT32 InterruptStatusOffset;
  UINT32 InterruptEnableOffset;
  UINT32 GpeStatusOffset;
  UINT32 GpeEnableOffset;
  UINT32 SmiStatusOffset;
  UINT32 SmiEnableOffset;
  UINT32 NmiStatusOffset;
  UINT32 NmiEnableOffset;
  UINT32 PadConfigLockOffset;
  UINT32 PadConfigLockTxOffset;
  UINT32 PadConfigOffset;
  UINT32 PadCount;
};
static_assert(sizeof(GpioGroupInfo) == 15 * sizeof(UINT32));

constexpr UINTN GpioGroupCountLp = 8;
constexpr UINTN GpioGroupCountH = 10;

extern const GpioGroupInfo GpioGroupTableLp[GpioGroupCountLp];
extern const GpioGroupInfo GpioGroupTableH[GpioGroupCountH];

// The table of the running family: LP on an LP PCH, the H table otherwise
// (an unidentified PCH included). Writes the number of records into Count.
const GpioGroupInfo *GetGpioGroupTable(UINTN *Count);
