// The Framework EFI_ACPI_SUPPORT_PROTOCOL: members in the order GetAcpiTable,
// SetAcpiTable, PublishTables, each taking the instance first.
#pragma once
#include "../UefiBase.h"

alignas(GuidAlignment) inline constexpr EFI_GUID EFI_ACPI_SUPPORT_PROTOCOL_GUID = {
    0xDBFF9D55, 0x89B7, 0x46DA, {0xBD, 0xDF, 0x67, 0x7D, 0x3D, 0xC0, 0x24, 0x1D}};

// Each version is one bit, so a single value can name several: 2.0 and 3.0 together are 4 | 8 =
// 12.
typedef UINT32 EFI_ACPI_TABLE_VERSION;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_NONE = 1u << 0;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_1_0B = 1u << 1;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_2_0 = 1u << 2;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_3_0 = 1u << 3;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_4_0 = 1u << 4;

// Declared ahead because the function types take a pointer to the instance before the structure is
// complete.
struct EFI_ACPI_SUPPORT_PROTOCOL;

// Index is signed, unlike the UINTN key that comes back through Handle; the two are not
// interchangeable.
typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_ACPI_TABLE)(EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index,
                                                    VOID **Table, EFI_ACPI_TABLE_VERSION *Version,
                                                    UINTN *Handle);
// Handle is passed by pointer, so the call can take the key of an existing table as well as give
// back that of a new one.
typedef EFI_STATUS(EFIAPI *EFI_ACPI_SET_ACPI_TABLE)(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table,
                                                    BOOLEAN Checksum,
                                                    EFI_ACPI_TABLE_VERSION Version, UINTN *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_PUBLISH_TABLES)(EFI_ACPI_SUPPORT_PROTOCOL *This,
                                                    EFI_ACPI_TABLE_VERSION Version);

struct EFI_ACPI_SUPPORT_PROTOCOL {
  EFI_ACPI_GET_ACPI_TABLE GetAcpiTable;
  EFI_ACPI_SET_ACPI_TABLE SetAcpiTable;
  EFI_ACPI_PUBLISH_TABLES PublishTables;
};
// Holds while exactly one 8-byte pointer stands before SetAcpiTable.
EFI_PIN_OFFSET(EFI_ACPI_SUPPORT_PROTOCOL, SetAcpiTable, 8);
