// Watches the DXE core's dispatcher from inside the firmware. Every image
// that the core has loaded is reported in load order with the file it came
// from (its firmware-file node) and the file's name:
//   dispatch image 38 file 6A7E9C52-0E43-4C1B-9F3D-2B8E51C704A1 name EcPlatformDxe
// A driver the scenario wants, by its file's name, has its range recorded
// for the service spy and its entry run through the stand-in, which
// reports it as the harness does:
//   image EcPlatformDxe entry-begin
//   image EcPlatformDxe device-path 2.1 1.1 4.7:Fv(...) 4.6:FvFile(...)
//   image EcPlatformDxe load 0x0 start 0x0 entry-us 1234
#pragma once
#include "platform/UefiBase.h"

// Whether the scenario follows the driver of that name.
typedef bool (*DriverWanted)(const char *Name);
// Called after a followed driver's entry has returned, with its name.
typedef void (*DriverEntryReturned)(const char *Name);

void WatchDispatch(DriverWanted Wanted, DriverEntryReturned Returned);
