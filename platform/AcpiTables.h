// ACPI table layouts, as the ACPI standard gives them: packed,
// multi-byte fields little-endian.
#pragma once
#include "UefiBase.h"

#pragma pack(push, 1)

struct AcpiTableHeader {
  CHAR8 Signature[4];
  UINT32 Length; // of the whole table, this header included
  UINT8 Revision;
  UINT8 Checksum; // the table's bytes sum to 0
  CHAR8 OemId[6];
  CHAR8 OemTableId[8];
  UINT32 OemRevision;
  CHAR8 CreatorId[4];
  UINT32 CreatorRevision;
};
static_assert(sizeof(AcpiTableHeader) == 36);
EFI_PIN_OFFSET(AcpiTableHeader, Checksum, 9);

// Generic Address Structure.
struct AcpiGenericAddress {
  UINT8 AddressSpaceId;
  UINT8 RegisterBitWidth;
  UINT8 RegisterBitOffset;
  UINT8 AccessSize;
  UINT64 Address;
};
static_assert(sizeof(AcpiGenericAddress) == 12);

constexpr UINT8 AcpiSystemIoSpace = 1;
constexpr UINT8 AcpiAccessSizeUndefined = 0;

// Embedded Controller Boot Resources Table, up to EC_ID: the EC's namepath,
// a null-terminated string that follows GPE_BIT.
struct AcpiEcdt {
  AcpiTableHeader Header;
  AcpiGenericAddress EC_CONTROL;
  AcpiGenericAddress EC_DATA;
  UINT32 UID;
  UINT8 GPE_BIT;
};
static_assert(sizeof(AcpiEcdt) == 65);
EFI_PIN_OFFSET(AcpiEcdt, EC_CONTROL, 36);
EFI_PIN_OFFSET(AcpiEcdt, EC_DATA, 48);
EFI_PIN_OFFSET(AcpiEcdt, UID, 60);
EFI_PIN_OFFSET(AcpiEcdt, GPE_BIT, 64);

// Root System Description Pointer, revision 2: the firmware publishes it in
// the system configuration table under the ACPI 2.0 table GUID.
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
static_assert(sizeof(AcpiRsdp) == 36);
static_assert(__builtin_offsetof(AcpiRsdp, XsdtAddress) == 24);

alignas(GuidAlignment) inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};

#pragma pack(pop)
