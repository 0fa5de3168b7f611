/*
 * Plays the firmware's ACPI support protocol for drivers, keeping tables in fixed arrays and
 * reporting calls on the debug console. InstallAcpiSupportDouble publishes an instance whose
 * function pointers lead back here. The instances share one table store, so a handle given through
 * one is known to the others. Only SetAcpiTable changes that store: it picks a slot, copies, fixes
 * the checksum if asked, reports and dumps the copy.
 */
#include "AcpiSupportDouble.h"

#include "DebugPort.h"
#include "Tpl.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/AcpiSupport.h"

namespace {

constexpr UINTN MaxInstances = 4;
constexpr UINTN MaxTables = 4;
constexpr UINTN TableCapacity = 1024;
constexpr UINTN FirstTableHandle = 0xA001;
constexpr UINTN BytesPerLine = 16;

struct AcpiSupportInstance {
  EFI_ACPI_SUPPORT_PROTOCOL Protocol; // first, so This is the instance
  UINTN Number;
};
AcpiSupportInstance Instances[MaxInstances];
UINTN InstanceCount;

struct StoredTable {
  UINTN Handle;
  UINT32 Length;
  UINT8 Bytes[TableCapacity];
};
StoredTable Tables[MaxTables];
UINTN TableCount;

// 0 marks a pointer that is no instance of ours, as numbering starts at 1.
UINTN InstanceNumber(EFI_ACPI_SUPPORT_PROTOCOL *This) {
  for (UINTN I = 0; I < InstanceCount; ++I)
    if (&Instances[I].Protocol == This)
      return Instances[I].Number;
  return 0;
}

StoredTable *TableWithHandle(UINTN Handle) {
  for (UINTN I = 0; I < TableCount; ++I)
    if (Tables[I].Handle == Handle)
      return &Tables[I];
  return nullptr;
}

void DumpTable(const StoredTable &Table) {
  for (UINT32 Offset = 0; Offset < Table.Length; Offset += BytesPerLine) {
    // Three characters a byte and the terminator, 49 in all; a 193-byte table ends with a line of
    // one byte.
    char Hex[BytesPerLine * 3 + 1];
    UINTN Length = 0;
    for (UINT32 I = Offset; I < Offset + BytesPerLine && I < Table.Length; ++I) {
      Hex[Length++] = ' ';
      Hex[Length++] = "0123456789ABCDEF"[Table.Bytes[I] >> 4];
      Hex[Length++] = "0123456789ABCDEF"[Table.Bytes[I] & 0xF];
    }
    Hex[Length] = 0;
    Report("acpi-table 0x%llx %llx%s", static_cast<UINT64>(Table.Handle), static_cast<UINT64>(Offset), Hex);
  }
}

EFI_STATUS EFIAPI GetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index, VOID **, EFI_ACPI_TABLE_VERSION *,
                               UINTN *) {
  Report("acpi GetAcpiTable instance %llu index %llu", InstanceNumber(This), static_cast<UINT64>(Index));
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table, BOOLEAN Checksum,
                               EFI_ACPI_TABLE_VERSION Version, UINTN *Handle) {
  UINTN Instance = InstanceNumber(This);
  if (Table == nullptr || Handle == nullptr) {
    Report("acpi SetAcpiTable instance %llu table-or-handle null", Instance);
    return EFI_INVALID_PARAMETER;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Table);
  // Little-endian Length at offset 4, read bytewise so the buffer needs no alignment: C1 00 00 00
  // is 193.
  UINT32 Length = Bytes[4] | (Bytes[5] << 8) | (Bytes[6] << 16) | (static_cast<UINT32>(Bytes[7]) << 24);
  UINTN HandleIn = *Handle;
  StoredTable *Stored = HandleIn == 0 ? nullptr : TableWithHandle(HandleIn);
  const char *Action = "replace";
  EFI_STATUS Status = EFI_SUCCESS;
  // 36 is the size of the ACPI table header; the upper limit keeps the copy within Bytes.
  if (Length < 36 || Length > TableCapacity) {
    Action = "bad-length";
    Status = EFI_INVALID_PARAMETER;
  } else if (HandleIn == 0 && TableCount < MaxTables) {
    Stored = &Tables[TableCount++];
    // TableCount has already grown, so the first table gets 0xA001 + 1 - 1 = 0xA001.
    Stored->Handle = FirstTableHandle + TableCount - 1;
    Action = "new";
  } else if (Stored == nullptr) {
    // Also reached by a new table when all four slots are taken, since Stored is still null.
    Action = "unknown-handle";
    Status = EFI_INVALID_PARAMETER;
  }
  if (Status == EFI_SUCCESS) {
    Stored->Length = Length;
    for (UINT32 I = 0; I < Length; ++I)
      Stored->Bytes[I] = Bytes[I];
    if (Checksum) {
      UINT8 Sum = 0;
      // The old checksum must not count in the sum. A sum of 0x3C then gives 0xC4, and a sum of 0
      // wraps to 0.
      Stored->Bytes[9] = 0;
      for (UINT32 I = 0; I < Length; ++I)
        Sum = static_cast<UINT8>(Sum + Stored->Bytes[I]);
      Stored->Bytes[9] = static_cast<UINT8>(0x100 - Sum);
    }
    *Handle = Stored->Handle;
  }
  Report("acpi SetAcpiTable instance %llu buffer-checksum 0x%llx checksum-flag %llu version 0x%llx handle-in 0x%llx "
         "handle-out 0x%llx %s length %llu tpl %llu",
         Instance, static_cast<UINT64>(Bytes[9]), static_cast<UINT64>(Checksum), static_cast<UINT64>(Version),
         HandleIn, *Handle, Action, static_cast<UINT64>(Length), CurrentTpl());
  if (Status == EFI_SUCCESS)
    DumpTable(*Stored);
  return Status;
}

EFI_STATUS EFIAPI PublishTables(EFI_ACPI_SUPPORT_PROTOCOL *This, EFI_ACPI_TABLE_VERSION Version) {
  Report("acpi PublishTables instance %llu version 0x%llx", InstanceNumber(This), static_cast<UINT64>(Version));
  return EFI_SUCCESS;
}

} // namespace

void InstallAcpiSupportDouble() {
  if (InstanceCount == MaxInstances)
    return;
  AcpiSupportInstance &Instance = Instances[InstanceCount];
  Instance.Protocol = {GetAcpiTable, SetAcpiTable, PublishTables};
  // Counted before the install call, because a protocol notification can run a driver inside it,
  // and InstanceNumber must already find this instance.
  Instance.Number = ++InstanceCount;
  Report("acpi install instance %llu", Instance.Number);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices->InstallProtocolInterface(
      &Handle, GuidArgument(EFI_ACPI_SUPPORT_PROTOCOL_GUID), EFI_NATIVE_INTERFACE, &Instance.Protocol);
  Report("acpi installed instance %llu status 0x%llx", Instance.Number, Status);
}
