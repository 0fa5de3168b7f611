// Image entry point of BootHealthDxe.
#include "BootHealth.h"

extern "C" EFI_STATUS EFIAPI ImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BindServices(ImageHandle, SystemTable);
  return BootHealthEntry(ImageHandle, SystemTable);
}
