/*
 * Lists the ACPI tables that the firmware has published and can add one supplied through fw_cfg,
 * using the firmware's table protocol. The listing goes from the configuration table to the RSDP,
 * on to the XSDT and then to each table, whose bytes are summed for the report and dumped only
 * when the OEM ID is ours. Tables are read in place, at the addresses the firmware gives.
 */
#include "InstalledAcpiTables.h"

#include "DebugPort.h"
#include "FwCfg.h"
#include "integration/firmware/uefi/AcpiRsdp.h"
#include "integration/firmware/uefi/AcpiTable.h"
#include "platform/AcpiTables.h"
#include "platform/ServiceBinding.h"

namespace {

constexpr UINTN SsdtCapacity = 4096;
constexpr CHAR8 OurOemId[6] = {'_', 'K', 'E', 'L', 'M', '_'};

const AcpiRsdp *FindRsdp() {
  for (UINTN I = 0; I < BoundSystemTable->NumberOfTableEntries; ++I) {
    const EFI_CONFIGURATION_TABLE &Entry = BoundSystemTable->ConfigurationTable[I];
    if (GuidEquals(Entry.VendorGuid, EFI_ACPI_20_TABLE_GUID))
      return static_cast<const AcpiRsdp *>(Entry.VendorTable);
  }
  return nullptr;
}

// By the ACPI rule all bytes of a table, checksum included, add up to 0 modulo 256; the 8-bit sum
// does the wrapping.
bool SumsToZero(const UINT8 *Bytes, UINT32 Length) {
  UINT8 Sum = 0;
  for (UINT32 I = 0; I < Length; ++I)
    Sum = static_cast<UINT8>(Sum + Bytes[I]);
  return Sum == 0;
}

bool Ours(const AcpiTableHeader &Table) {
  for (UINTN I = 0; I < sizeof OurOemId; ++I)
    if (Table.OemId[I] != OurOemId[I])
      return false;
  return true;
}

// Early in a dispatched boot the XSDT holds an empty entry: each name is
// one word all the same.
char Printable(CHAR8 C) { return C > ' ' && C <= '~' ? C : '.'; }

void ReportTable(UINTN Index, const AcpiTableHeader &Table) {
  // The name fields have no terminator of their own; the extra zeroed byte supplies it.
  char Signature[5] = {};
  for (UINTN I = 0; I < 4; ++I)
    Signature[I] = Printable(Table.Signature[I]);
  char OemTableId[9] = {};
  for (UINTN I = 0; I < 8; ++I)
    OemTableId[I] = Printable(Table.OemTableId[I]);
  const auto *Bytes = reinterpret_cast<const UINT8 *>(&Table);
  Report<Kinds::InstalledTable>(static_cast<UINT64>(Index), Signature, OemTableId, static_cast<UINT64>(Table.Length),
                                SumsToZero(Bytes, Table.Length) ? "yes" : "no");
  if (Ours(Table))
    ReportBytes(Kinds::InstalledTableBytes, Index, Bytes, Table.Length);
}

} // namespace

bool ReportInstalledAcpiTables() {
  const AcpiRsdp *Rsdp = FindRsdp();
  // XsdtAddress exists only from revision 2 on, so the revision is tested before the address is
  // read.
  if (Rsdp == nullptr || Rsdp->Revision < 2 || Rsdp->XsdtAddress == 0) {
    Report<Kinds::InstalledNoRsdp>();
    return false;
  }
  const auto *Xsdt = reinterpret_cast<const AcpiTableHeader *>(Rsdp->XsdtAddress);
  const auto *Entries = reinterpret_cast<const UINT8 *>(Xsdt) + sizeof(AcpiTableHeader);
  // The rest of the XSDT after its 36-byte header is 8-byte addresses: a length of 108 gives 72 /
  // 8 = 9 tables.
  UINTN Count = (Xsdt->Length - sizeof(AcpiTableHeader)) / sizeof(UINT64);
  Report<Kinds::InstalledCount>(static_cast<UINT64>(Count));
  for (UINTN I = 0; I < Count; ++I) {
    UINT64 Address = 0;
    for (UINTN B = 0; B < sizeof Address; ++B) // entries are only 4-byte aligned
      Address |= static_cast<UINT64>(Entries[I * 8 + B]) << (8 * B);
    ReportTable(I, *reinterpret_cast<const AcpiTableHeader *>(Address));
  }
  return true;
}

bool InstallSsdtFromFwCfg() {
  static char Ssdt[SsdtCapacity];
  if (!ReadFwCfgFile("opt/harness/ssdt", Ssdt, SsdtCapacity)) {
    Report<Kinds::SsdtNoFile>();
    return false;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(GuidArgument(EFI_ACPI_TABLE_PROTOCOL_GUID), nullptr, &Interface);
  UINTN Key = 0;
  // The length is the one in the table's own header, not the size of the file that was read.
  UINT32 Length = reinterpret_cast<const AcpiTableHeader *>(Ssdt)->Length;
  if (!EFI_ERROR(Status) && Length <= SsdtCapacity) {
    auto *AcpiTable = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(Interface);
    Status = AcpiTable->InstallAcpiTable(AcpiTable, Ssdt, Length, &Key);
  }
  Report<Kinds::SsdtInstall>(static_cast<UINT64>(Length), static_cast<UINT64>(Key), Status);
  return !EFI_ERROR(Status);
}
