// The drivers' operations that the fuzz targets call, compiled with each
// driver's sources (and coverage instrumentation) into a probe module. A
// fuzz target loads its probe once and attaches it to a fresh simulator for
// every input, so each probe first binds that input's system table.
#pragma once
#include "platform/SystemTable.h"

// Both begin with the binding to an input's system table.
struct BootHealthFuzzProbeApi {
  void (*BindScenario)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  VOID(EFIAPI *CheckBootDevices)(EFI_EVENT Event, VOID *Context);
  UINTN (*CountPciStorageDevices)();
};

struct EcPlatformFuzzProbeApi {
  void (*BindScenario)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  // Locates the two platform protocols as the entry does, then runs the
  // Setup options and controller flags pass.
  void (*SyncSetupAndControllerFlags)();
};

// Each probe module exports one symbol of its type.
constexpr const char *FuzzProbeSymbol = "FuzzProbe";
