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

#pragma pack(pop)
