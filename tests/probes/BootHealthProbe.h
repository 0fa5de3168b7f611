// The boot health driver's own operations, compiled with its sources into a
// probe module that the tests load fresh like an image, to call them one at
// a time: one delay, one save or restore, one storage count.
#pragma once
#include "boot_health/SmiSourceGuard.h"
#include "platform/SystemTable.h"

struct BootHealthProbeApi {
  void (*BindServices)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  void (*PmTimerDelay)(UINT8 Periods);
  void (*SaveRestoreSmiSources)(UINT8 Save);
  UINTN (*CountPciStorageDevices)();
  const SmiSourceSnapshot *SmiSourceState;
};

// The probe module exports one symbol of this type.
constexpr const char *BootHealthProbeSymbol = "BootHealthProbe";
