// Where each image lies, so that a call or a function pointer can be traced
// to the image it comes from: the harness code's own image and the drivers.
#pragma once
#include "platform/UefiBase.h"

// The harness code's own range, so that its calls are never taken for a driver's.
void RecordHarnessImage(EFI_HANDLE HarnessImage);
bool InHarnessImage(const void *Address);

// Records a driver's range under Name (copied) before its entry runs, so
// that the calls the entry makes are already known as the driver's.
void RecordDriver(const char *Name, EFI_HANDLE Image);
// The driver image that holds Address (nullptr for none) and the offset in it.
const char *DriverAt(const void *Address, UINT64 *Offset);
