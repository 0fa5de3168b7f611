#include "AcpiSupportDouble.h"

#include <cstring>
#include <numeric>

#include "../ServiceCall.h"
#include "Members.h"

#define CALLER __builtin_return_address(0)

namespace hostfw {

namespace {

constexpr size_t AcpiHeaderSize = 36;
constexpr size_t AcpiLengthOffset = 4;
constexpr size_t AcpiChecksumOffset = 9;

EFI_STATUS EFIAPI GetAcpiTableMember(EFI_ACPI_SUPPORT_PROTOCOL *, INTN, VOID **, EFI_ACPI_TABLE_VERSION *,
                                     UINTN *) {
  return UnmodelledCall("AcpiSupport.GetAcpiTable", CALLER);
}

EFI_STATUS EFIAPI PublishTablesMember(EFI_ACPI_SUPPORT_PROTOCOL *, EFI_ACPI_TABLE_VERSION) {
  return UnmodelledCall("AcpiSupport.PublishTables", CALLER);
}

} // namespace

uint8_t AcpiChecksum(const std::vector<uint8_t> &Table) {
  uint8_t Sum = std::accumulate(Table.begin(), Table.end(), uint8_t{0},
                                [](uint8_t A, uint8_t B) { return static_cast<uint8_t>(A + B); });
  return static_cast<uint8_t>(Table[AcpiChecksumOffset] - Sum);
}

AcpiSupportDouble::AcpiSupportDouble(UINTN FirstHandle)
    : Binding_{{GetAcpiTableMember, SetAcpiTableMember, PublishTablesMember}, this},
      NextHandle_(FirstHandle) {}

AcpiSupportDouble &AcpiSupportDouble::Of(EFI_ACPI_SUPPORT_PROTOCOL *This) {
  return *reinterpret_cast<Binding *>(This)->Self;
}

EFI_STATUS EFIAPI AcpiSupportDouble::SetAcpiTableMember(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table,
                                                        BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version,
                                                        UINTN *Handle) {
  ServiceCall Call(Service::SetAcpiTable, CALLER);
  Call.Args({Table != nullptr, Checksum, Version, Handle ? *Handle : NullArgument});
  if (auto Fault = Call.Fault())
    return Call.Return(*Fault);
  return Call.Return(Of(This).SetAcpiTable(Table, Checksum, Version, Handle));
}

EFI_STATUS AcpiSupportDouble::SetAcpiTable(const VOID *Table, BOOLEAN Checksum,
                                           EFI_ACPI_TABLE_VERSION Version, UINTN *Handle) {
  Submission S;
  S.Checksum = Checksum;
  S.Version = Version;
  S.Tpl = Simulator::Active().Firmware().CurrentTpl();
  auto Record = [&](EFI_STATUS Status) {
    S.Status = Status;
    S.HandleOut = Handle ? *Handle : 0;
    Submissions_.push_back(S);
    return Status;
  };
  if (Handle == nullptr)
    return Record(EFI_INVALID_PARAMETER);
  S.HandleIn = *Handle;
  if (Table == nullptr) { // removal
    if (Tables_.erase(*Handle) == 0)
      return Record(EFI_NOT_FOUND);
    *Handle = 0;
    return Record(EFI_SUCCESS);
  }
  uint32_t Length = 0;
  std::memcpy(&Length, static_cast<const uint8_t *>(Table) + AcpiLengthOffset, sizeof Length);
  if (Length < AcpiHeaderSize)
    return Record(EFI_INVALID_PARAMETER);
  if (*Handle != 0 && Tables_.count(*Handle) == 0)
    return Record(EFI_NOT_FOUND);
  // The service's own copy: the caller may free its buffer at once.
  const auto *Bytes = static_cast<const uint8_t *>(Table);
  S.Passed.assign(Bytes, Bytes + Length);
  S.Table = S.Passed;
  if (Checksum)
    S.Table[AcpiChecksumOffset] = AcpiChecksum(S.Table);
  if (*Handle == 0)
    *Handle = NextHandle_++;
  Tables_[*Handle] = S.Table;
  return Record(EFI_SUCCESS);
}

} // namespace hostfw
