// Loads a driver image from the volume the harness itself was loaded from.
#pragma once
#include "platform/SystemTable.h"

// LoadImage of \<FileName> on the harness's own volume; the firmware's status.
EFI_STATUS LoadImageFromOwnVolume(EFI_HANDLE HarnessImage, const CHAR16 *FileName, EFI_HANDLE *Loaded);
