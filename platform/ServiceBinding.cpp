/*
 * Copies the entry point's two arguments and both service tables into globals; a non-null
 * BoundSystemTable marks the binding as done.
 */
#include "ServiceBinding.h"

EFI_HANDLE BoundImageHandle;
EFI_SYSTEM_TABLE *BoundSystemTable;
EFI_BOOT_SERVICES *BootServices;
EFI_RUNTIME_SERVICES *RuntimeServices;

void BindServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (BoundSystemTable != nullptr)
    return;
  BoundSystemTable = SystemTable;
  BoundImageHandle = ImageHandle;
  BootServices = SystemTable->BootServices;
  RuntimeServices = SystemTable->RuntimeServices;
}
