// EFI_SYSTEM_TABLE. The console protocols are only passed through by this
// project, so they stay opaque.
#pragma once
#include "BootServices.h"
#include "RuntimeServices.h"

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

// One entry of the system table's ConfigurationTable array: the GUID tells what VendorTable points
// to.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
};

// Compared as a little-endian number: the lowest byte, 0x49, is the 'I' that comes first in
// memory.
constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ULL; // "IBI SYST"
constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544f4f42ULL; // "BOOTSERV"
constexpr UINT64 EFI_RUNTIME_SERVICES_SIGNATURE = 0x56524553544e5552ULL; // "RUNTSERV"

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  UINT32 FirmwareRevision;
  // FirmwareRevision ends at 0x24, so 4 bytes of padding put this handle at 0x28; the pins below
  // rely on it.
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  // An array of NumberOfTableEntries elements, with no terminating entry.
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
};
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);
EFI_PIN_OFFSET(EFI_SYSTEM_TABLE, RuntimeServices, 0x58);
EFI_PIN_OFFSET(EFI_SYSTEM_TABLE, BootServices, 0x60);
