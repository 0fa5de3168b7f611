// The boot health driver's own operations, compiled with its sources into a
// probe module: one delay, one save or restore, one storage count, one
// display and storage check.
#pragma once
#include "boot_health/SmiSourceGuard.h"
#include "platform/SystemTable.h"
#include "probes/Probe.h"

struct BootHealthProbeApi {
  void (*BindScenario)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  void (*PmTimerDelay)(UINT8 Periods);
  void (*SaveRestoreSmiSources)(UINT8 Save);
  UINTN (*CountPciStorageDevices)();
  VOID(EFIAPI *CheckBootDevices)(EFI_EVENT Event, VOID *Context);
  const SmiSourceSnapshot *SmiSourceState;
};
