// Module state and operations of EcPlatformDxe shared between its files.
#pragma once
#include "../platform/ServiceBinding.h"
#include "../platform/protocols/PlatformControl.h"
#include "../platform/protocols/PlatformData.h"

// Located once by the entry; null when the protocol was not found.
extern PLATFORM_DATA_PROTOCOL *PlatformData;
extern PLATFORM_CONTROL_PROTOCOL *PlatformControl;

EFI_STATUS EcPlatformEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Writes the 8042 command byte; gives up, writing nothing further, when the
// controller does not take a byte within its bound.
void WriteKbcCommandByte();
