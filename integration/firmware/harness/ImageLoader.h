// Loads and starts the driver images from the volume the harness itself was
// loaded from.
#pragma once
#include "ImageRegistry.h"
#include "platform/SystemTable.h"

// LoadImage of \<Name>.efi and StartImage, reported as
//   image <Name> load <status> start <status> entry-us <microseconds>
// True when the image loaded; what the entry returned is the driver's affair.
bool StartDriver(EFI_HANDLE HarnessImage, const char *Name);

// LoadImage of FileName (e.g. u"vmlinuz.efi") at the root of the harness's own volume; the firmware's status.
EFI_STATUS LoadImageFromOwnVolume(EFI_HANDLE HarnessImage, const CHAR16 *FileName, EFI_HANDLE *Loaded);
