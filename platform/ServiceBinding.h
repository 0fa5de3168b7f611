// The firmware service pointers an image records at its entry. Every later
// firmware call of the image goes through BootServices or RuntimeServices.
#pragma once
#include "SystemTable.h"

extern EFI_HANDLE BoundImageHandle;
extern EFI_SYSTEM_TABLE *BoundSystemTable;
extern EFI_BOOT_SERVICES *BootServices;
extern EFI_RUNTIME_SERVICES *RuntimeServices;

// Records the pointers once; a later call with another system table changes
// nothing.
void BindServices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
