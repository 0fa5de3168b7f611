/*
 * Plays EFI_ACPI_SUPPORT_PROTOCOL on at most four numbered instances. A SetAcpiTable call finds
 * its instance through This, passes the fault plan and reaches the instance's AcpiSupportTables,
 * which stores through the callbacks it was built with: KeepCopy and DropCopy for the doubles and
 * the shared cases, InstallInFirmware and UninstallFromFirmware for the bridge. The report then
 * reads the stored copy back from the slots, so an instance's Tables and Copies must belong to the
 * same set.
 */
#include "AcpiSupportDouble.h"

#include "DebugPort.h"
#include "FaultPlan.h"
#include "Tpl.h"
#include "double_rules/AcpiSupportCases.h"
#include "double_rules/AcpiSupportRules.h"
#include "integration/firmware/uefi/AcpiTable.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/AcpiSupport.h"

namespace {

constexpr UINTN MaxInstances = 4;
constexpr UINTN MaxTables = 4;
constexpr UINTN TableCapacity = 1024;
// The three kinds start at different handles, so a handle in the trace shows which table set gave
// it out.
constexpr UINTN FirstTableHandle = 0xA001;
constexpr UINTN FirstBridgeHandle = 0xC001;
constexpr UINTN FirstCaseHandle = 0xB001;

// The copies a table set keeps; a slot's key is its index + 1.
struct TableSlots {
  struct Slot {
    bool Used;
    UINT32 Length;
    UINTN FirmwareKey; // the bridge's: the ACPI table protocol's key
    UINT8 Bytes[TableCapacity];
  };
  Slot Slots[MaxTables];
};

// Key 1 is Slots[0] and key 4 is Slots[3]; key 0, a key above MaxTables and a slot no longer in
// use all give null.
TableSlots::Slot *SlotOf(TableSlots &Set, UINTN Key) {
  return Key >= 1 && Key <= MaxTables && Set.Slots[Key - 1].Used ? &Set.Slots[Key - 1] : nullptr;
}

EFI_STATUS KeepCopy(VOID *Context, const AcpiSubmission &Table, UINTN *Key) {
  auto &Set = *static_cast<TableSlots *>(Context);
  // Checked before a slot is taken, since CopyTo fills a fixed array of TableCapacity bytes; a
  // table of exactly 1024 bytes still fits.
  if (Table.Length > TableCapacity)
    return EFI_OUT_OF_RESOURCES;
  for (UINTN I = 0; I < MaxTables; ++I)
    if (!Set.Slots[I].Used) {
      Set.Slots[I].Used = true;
      Set.Slots[I].Length = Table.Length;
      Table.CopyTo(Set.Slots[I].Bytes);
      *Key = I + 1;
      return EFI_SUCCESS;
    }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS DropCopy(VOID *Context, UINTN Key) {
  TableSlots::Slot *Slot = SlotOf(*static_cast<TableSlots *>(Context), Key);
  if (Slot == nullptr)
    return EFI_NOT_FOUND;
  // Only the mark is cleared; the old bytes stay until KeepCopy hands the slot out again.
  Slot->Used = false;
  return EFI_SUCCESS;
}

EFI_ACPI_TABLE_PROTOCOL *FirmwareAcpiTable() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices->LocateProtocol(GuidArgument(EFI_ACPI_TABLE_PROTOCOL_GUID), nullptr, &Interface)))
    return nullptr;
  return static_cast<EFI_ACPI_TABLE_PROTOCOL *>(Interface);
}

// The bridge keeps a copy too, for the report; the firmware makes its own.
EFI_STATUS InstallInFirmware(VOID *Context, const AcpiSubmission &Table, UINTN *Key) {
  EFI_ACPI_TABLE_PROTOCOL *AcpiTable = FirmwareAcpiTable();
  if (AcpiTable == nullptr)
    return EFI_NOT_FOUND;
  // The copy is made first because the firmware is given the slot's bytes, not the caller's
  // buffer, and because its key needs a slot to be stored in.
  EFI_STATUS Status = KeepCopy(Context, Table, Key);
  if (EFI_ERROR(Status))
    return Status;
  TableSlots::Slot *Slot = SlotOf(*static_cast<TableSlots *>(Context), *Key);
  Status = AcpiTable->InstallAcpiTable(AcpiTable, Slot->Bytes, Slot->Length, &Slot->FirmwareKey);
  Report<Kinds::BridgeInstall>(static_cast<UINT64>(Slot->Length), static_cast<UINT64>(Slot->FirmwareKey), Status);
  // A table the firmware refused must not hold one of the four slots.
  if (EFI_ERROR(Status))
    Slot->Used = false;
  return Status;
}

EFI_STATUS UninstallFromFirmware(VOID *Context, UINTN Key) {
  EFI_ACPI_TABLE_PROTOCOL *AcpiTable = FirmwareAcpiTable();
  TableSlots::Slot *Slot = SlotOf(*static_cast<TableSlots *>(Context), Key);
  if (AcpiTable == nullptr || Slot == nullptr)
    return EFI_NOT_FOUND;
  EFI_STATUS Status = AcpiTable->UninstallAcpiTable(AcpiTable, Slot->FirmwareKey);
  Report<Kinds::BridgeUninstall>(static_cast<UINT64>(Slot->FirmwareKey), Status);
  // The slot is kept when the firmware refuses, since it holds the only record here of the
  // firmware's key for the table.
  if (!EFI_ERROR(Status))
    Slot->Used = false;
  return Status;
}

TableSlots KeptCopies;
TableSlots BridgedCopies;
TableSlots CaseCopies;
// The untouched starting state: KeptTables is initialised from it and ForgetAcpiSupportDoubles
// copies it back, which also brings the first handle back to 0xA001.
constexpr AcpiSupportTables NoKeptTables(FirstTableHandle, {&KeptCopies, KeepCopy, DropCopy});
constinit AcpiSupportTables KeptTables = NoKeptTables;
constinit AcpiSupportTables BridgedTables(FirstBridgeHandle, {&BridgedCopies, InstallInFirmware, UninstallFromFirmware});

struct AcpiSupportInstance {
  EFI_ACPI_SUPPORT_PROTOCOL Protocol; // first, so This is the instance
  UINTN Number;
  AcpiSupportTables *Tables;
  TableSlots *Copies;
};
AcpiSupportInstance Instances[MaxInstances];
UINTN InstanceCount;

// Compares addresses with the instances in use only, so a pointer this module did not hand out, or
// one forgotten since, gives null and is not dereferenced.
AcpiSupportInstance *InstanceOf(EFI_ACPI_SUPPORT_PROTOCOL *This) {
  for (UINTN I = 0; I < InstanceCount; ++I)
    if (&Instances[I].Protocol == This)
      return &Instances[I];
  return nullptr;
}

// Failure is tested first, so a refused removal reads "refused" and not "remove".
const char *Action(const VOID *Table, UINTN HandleIn, EFI_STATUS Status) {
  if (EFI_ERROR(Status))
    return "refused";
  if (Table == nullptr)
    return "remove";
  return HandleIn == 0 ? "new" : "replace";
}

EFI_STATUS EFIAPI GetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index, VOID **, EFI_ACPI_TABLE_VERSION *,
                               UINTN *) {
  AcpiSupportInstance *Instance = InstanceOf(This);
  Report<Kinds::GetAcpiTable>(Instance ? Instance->Number : 0, static_cast<UINT64>(Index));
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table, BOOLEAN Checksum,
                               EFI_ACPI_TABLE_VERSION Version, UINTN *Handle) {
  AcpiSupportInstance *Instance = InstanceOf(This);
  if (Instance == nullptr)
    return EFI_INVALID_PARAMETER;
  // Taken before the call, which may write a new handle to the same place; both the report and
  // Action need the value the caller passed in.
  UINTN HandleIn = Handle != nullptr ? *Handle : 0;
  const auto *Bytes = static_cast<const UINT8 *>(Table);
  EFI_STATUS Status;
  // A planned failure fills Status and skips the table set, so the stored tables and the caller's
  // handle stay as they were.
  if (!FailThisCall(FailingService::SetAcpiTable, &Status))
    Status = Instance->Tables->SetAcpiTable(Table, Checksum, Handle);
  // Byte 9 of an ACPI table header is its checksum. It is read from the caller's buffer, and only
  // when there is one, as a removal passes none.
  Report<Kinds::SetAcpiTable>(Instance->Number, Bytes ? static_cast<UINT64>(Bytes[9]) : 0,
                              static_cast<UINT64>(Checksum), static_cast<UINT64>(Version), HandleIn,
                              Handle ? *Handle : 0, Action(Table, HandleIn, Status),
                              Bytes ? static_cast<UINT64>(AcpiTableLength(Table)) : 0, CurrentTpl(), Status);
  UINTN Key = 0;
  if (Status == EFI_SUCCESS && Table != nullptr && Instance->Tables->KeyOf(*Handle, &Key)) {
    // These are the bytes the service stored, not the caller's buffer, so the trace shows the
    // table as the rules left it.
    const TableSlots::Slot &Copy = *SlotOf(*Instance->Copies, Key);
    ReportBytes(Kinds::AcpiTableBytes, *Handle, Copy.Bytes, Copy.Length);
  }
  return Status;
}

EFI_STATUS EFIAPI PublishTables(EFI_ACPI_SUPPORT_PROTOCOL *This, EFI_ACPI_TABLE_VERSION Version) {
  AcpiSupportInstance *Instance = InstanceOf(This);
  Report<Kinds::PublishTables>(Instance ? Instance->Number : 0, static_cast<UINT64>(Version));
  return EFI_SUCCESS;
}

void InstallInstance(AcpiSupportTables &Tables, TableSlots &Copies) {
  if (InstanceCount == MaxInstances)
    return;
  AcpiSupportInstance &Instance = Instances[InstanceCount];
  // The count goes up inside the initialiser: the first instance sits at index 0 and gets number
  // 1. It is already counted when the protocol is installed below, so InstanceOf knows it if a
  // notify function calls it at once.
  Instance = {{GetAcpiTable, SetAcpiTable, PublishTables}, ++InstanceCount, &Tables, &Copies};
  Report<Kinds::AcpiInstall>(Instance.Number);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices->InstallProtocolInterface(
      &Handle, GuidArgument(EFI_ACPI_SUPPORT_PROTOCOL_GUID), EFI_NATIVE_INTERFACE, &Instance.Protocol);
  Report<Kinds::AcpiInstalled>(Instance.Number, Status);
}

// The cases have their own slots and handles, so running them leaves the tables of installed
// instances alone.
constinit AcpiSupportTables CaseTables(FirstCaseHandle, {&CaseCopies, KeepCopy, DropCopy});
EFI_STATUS EFIAPI CaseSetAcpiTable(EFI_ACPI_SUPPORT_PROTOCOL *, VOID *Table, BOOLEAN Checksum,
                                   EFI_ACPI_TABLE_VERSION, UINTN *Handle) {
  return CaseTables.SetAcpiTable(Table, Checksum, Handle);
}

// Lets the shared cases compare stored bytes by handle; a handle CaseTables does not know gives
// null.
const UINT8 *CaseCopyOf(VOID *, UINTN Handle) {
  UINTN Key = 0;
  if (!CaseTables.KeyOf(Handle, &Key))
    return nullptr;
  return SlotOf(CaseCopies, Key)->Bytes;
}

} // namespace

void InstallAcpiSupportDouble() { InstallInstance(KeptTables, KeptCopies); }

void ForgetAcpiSupportDoubles() {
  InstanceCount = 0;
  KeptTables = NoKeptTables;
  KeptCopies = {};
}

void InstallAcpiSupportBridge() { InstallInstance(BridgedTables, BridgedCopies); }

void RunAcpiSupportCasesOnDouble() {
  // A local protocol is enough: CaseSetAcpiTable ignores This, so the cases need no instance,
  // write no SetAcpiTable lines and do not count in the fault plan.
  EFI_ACPI_SUPPORT_PROTOCOL Service = {GetAcpiTable, CaseSetAcpiTable, PublishTables};
  AcpiSupportCaseResult Results[AcpiSupportCaseCount];
  RunAcpiSupportCases({&Service, FirstCaseHandle, nullptr, CaseCopyOf}, Results);
  for (const AcpiSupportCaseResult &R : Results)
    Report<Kinds::AcpiCase>(R.Name, R.Status, static_cast<UINT64>(R.HandleOut),
                            R.Difference == nullptr ? "yes" : R.Difference);
}
