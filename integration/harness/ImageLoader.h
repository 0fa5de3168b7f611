// Loads and starts the driver images from the volume the harness itself was
// loaded from, and remembers where each one lies so that a call or a
// function pointer can be traced to the image it comes from.
#pragma once
#include "platform/SystemTable.h"

// LoadImage of \<Name>.efi and StartImage, reported as
//   image <Name> load <status> start <status> entry-us <microseconds>
// True when the image loaded; what the entry returned is the driver's affair.
bool StartDriver(EFI_HANDLE HarnessImage, const char *Name);

// LoadImage of FileName (e.g. u"vmlinuz.efi") at the root of the harness's own volume; the firmware's status.
EFI_STATUS LoadImageFromOwnVolume(EFI_HANDLE HarnessImage, const CHAR16 *FileName, EFI_HANDLE *Loaded);

// The harness's own range, so that its calls are never taken for a driver's.
void RecordHarnessImage(EFI_HANDLE HarnessImage);
bool InHarnessImage(const void *Address);

// The driver image that holds Address (nullptr for none) and the offset in it.
const char *DriverAt(const void *Address, UINT64 *Offset);
