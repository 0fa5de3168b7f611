// The EC platform driver compiled with its sources into a probe module that
// stays loaded: its start-up as the image entry runs it, bound afresh to
// each scenario's firmware.
#pragma once
#include "platform/SystemTable.h"
#include "probes/Probe.h"

struct EcPlatformProbeApi {
  void (*BindScenario)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  EFI_STATUS (*Start)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
};
