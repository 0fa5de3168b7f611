// Watches the DXE core's dispatcher from inside the firmware. Every image
// that the core loads after the stand-in is reported in load order with the
// file it came from:
//   dispatch image 3 file 0D2E4E7B-... (the file name GUID of its firmware-file node)
// Our drivers are recognised by their file name GUIDs; each one's range is
// recorded for the service spy and its entry is run through the stand-in,
// which reports it as the harness does:
//   image EcPlatformDxe entry-begin
//   image EcPlatformDxe device-path 2.1 1.1 4.7:Fv(...) 4.6:FvFile(...)
//   image EcPlatformDxe load 0x0 start 0x0 entry-us 1234
#pragma once
#include "platform/UefiBase.h"

// Called after a driver's entry has returned, with the driver's name.
typedef void (*DriverEntryReturned)(const char *Name);

void WatchDispatch(DriverEntryReturned Returned);
