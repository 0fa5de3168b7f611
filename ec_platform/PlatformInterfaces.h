// The interfaces of other firmware modules that EcPlatformDxe's files use:
// the two platform protocols, located once by the entry and read by the
// steps it calls, and the search for a protocol's first instance.
#pragma once
#include "../platform/ServiceBinding.h"
#include "../platform/protocols/PlatformControl.h"
#include "../platform/protocols/PlatformData.h"

// Filled by the entry before its first step; null when the protocol was not found.
extern PLATFORM_DATA_PROTOCOL *PlatformData;
extern PLATFORM_CONTROL_PROTOCOL *PlatformControl;

// The first instance of a protocol, or null when there is none: a failed
// search leaves nothing the firmware wrote into the out-parameter, so no
// later call can go through a stale value.
VOID *LocateInterface(const EFI_GUID &Guid);
