// Image entry point of EcPlatformDxe.
#include "EcPlatform.h"

extern "C" EFI_STATUS EFIAPI ImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BindServices(ImageHandle, SystemTable);
  return EcPlatformEntry(ImageHandle, SystemTable);
}
