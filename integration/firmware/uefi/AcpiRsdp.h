// The Root System Description Pointer, revision 2, as the ACPI standard
// gives it: the firmware publishes it in the system configuration table
// under the ACPI 2.0 table GUID, and the harness finds the installed tables
// through it.
#pragma once
#include "platform/UefiBase.h"

#pragma pack(push, 1)
struct AcpiRsdp {
  CHAR8 Signature[8]; // "RSD PTR "
  UINT8 Checksum;
  CHAR8 OemId[6];
  UINT8 Revision;
  UINT32 RsdtAddress;
  UINT32 Length;
  UINT64 XsdtAddress; // the XSDT: a header, then 64-bit table addresses
  UINT8 ExtendedChecksum;
  UINT8 Reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(AcpiRsdp) == 36);
EFI_PIN_OFFSET(AcpiRsdp, XsdtAddress, 24);

alignas(GuidAlignment) inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
