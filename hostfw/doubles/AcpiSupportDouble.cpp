/*
 * Serves SetAcpiTable calls and keeps a record of each one. A call through the protocol table
 * enters a static trampoline, which opens a traced service call, recovers the double from This and
 * runs the public SetAcpiTable. That method leaves the decision to the shared rules, which store
 * and drop table copies through the Install and Uninstall callbacks. It then mirrors the outcome
 * by handle and appends a submission, from which the trampoline takes the bytes it adds to the
 * trace.
 */
#include "AcpiSupportDouble.h"

#include "../ServiceCall.h"
#include "Members.h"

#include <string>

namespace hostfw {

namespace {

// Two uppercase digits per byte with no separator: 0x4F, 0x0A becomes "4F0A".
std::string HexBytes(const std::vector<uint8_t> &Bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Out;
  for (uint8_t Byte : Bytes) {
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 0xF];
  }
  return Out;
}

EFI_STATUS EFIAPI GetAcpiTableMember(EFI_ACPI_SUPPORT_PROTOCOL *, INTN, VOID **, EFI_ACPI_TABLE_VERSION *,
                                     UINTN *) {
  return UnmodelledCall("AcpiSupport.GetAcpiTable", CALLER);
}

EFI_STATUS EFIAPI PublishTablesMember(EFI_ACPI_SUPPORT_PROTOCOL *, EFI_ACPI_TABLE_VERSION) {
  return UnmodelledCall("AcpiSupport.PublishTables", CALLER);
}

} // namespace

// Binding_ carries this beside the protocol, so that a trampoline can get back to the double.
// Rules_ is declared before NextKey_ and Copies_, so its constructor may keep the callbacks but
// must not call them yet.
AcpiSupportDouble::AcpiSupportDouble(UINTN FirstHandle)
    : Binding_{{GetAcpiTableMember, SetAcpiTableMember, PublishTablesMember}, this},
      Rules_(FirstHandle, AcpiTableStore{this, Install, Uninstall}) {}

// Store callback for the rules. Keys count up from 1 and are not reused after an Uninstall, so an
// old key cannot come to name a newer table.
EFI_STATUS AcpiSupportDouble::Install(VOID *Context, const AcpiSubmission &Table, UINTN *Key) {
  auto &Self = *static_cast<AcpiSupportDouble *>(Context);
  std::vector<uint8_t> Copy(Table.Length);
  Table.CopyTo(Copy.data());
  *Key = Self.NextKey_++;
  Self.Copies_[*Key] = std::move(Copy);
  return EFI_SUCCESS;
}

// erase returns the number of entries removed, so an unknown key gives EFI_NOT_FOUND.
EFI_STATUS AcpiSupportDouble::Uninstall(VOID *Context, UINTN Key) {
  return static_cast<AcpiSupportDouble *>(Context)->Copies_.erase(Key) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The cast holds because Protocol is the first member of Binding; it must stay first. This must be
// the pointer from Interface(), not a copy of the protocol.
AcpiSupportDouble &AcpiSupportDouble::Of(EFI_ACPI_SUPPORT_PROTOCOL *This) {
  return *reinterpret_cast<Binding *>(This)->Self;
}

EFI_STATUS EFIAPI AcpiSupportDouble::SetAcpiTableMember(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table,
                                                        BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version,
                                                        UINTN *Handle) {
  ServiceCall Call(Service::SetAcpiTable, CALLER);
  // Taken before the service runs, so the trace shows the handle as passed in, even if the call
  // overwrites it. The table is noted only as present or not, with no address.
  Call.Args({Table != nullptr, Checksum, Version, Handle ? *Handle : NullArgument});
  // Stays null if the lambda below does not run, hence the test before the bytes are printed. Once
  // set, it points into Submissions_ and holds only until the next submission is added.
  const std::vector<uint8_t> *Kept = nullptr;
  EFI_STATUS Status = Call.Serve([&] {
    EFI_STATUS Served = Of(This).SetAcpiTable(Table, Checksum, Version, Handle);
    Kept = &Of(This).Submissions().back().Table;
    return Served;
  });
  // The copy the double keeps, as the harness's double prints it: the
  // differential compares the table's bytes, not only the call.
  if (Kept != nullptr && !Kept->empty())
    Call.Text(HexBytes(*Kept));
  return Status;
}

EFI_STATUS AcpiSupportDouble::SetAcpiTable(const VOID *Table, BOOLEAN Checksum,
                                           EFI_ACPI_TABLE_VERSION Version, UINTN *Handle) {
  Submission S;
  S.Checksum = Checksum;
  S.Version = Version;
  S.Tpl = Simulator::Active().Firmware().CurrentTpl();
  // The incoming handle must be saved before the rules run, since they may write through Handle.
  S.HandleIn = Handle ? *Handle : 0;
  // The null test comes first because the length is read from the table itself. A table that
  // claims less than a header leaves Passed empty, but the call still goes to the rules.
  if (Table != nullptr && AcpiTableLength(Table) >= sizeof(AcpiTableHeader)) {
    const auto *Bytes = static_cast<const uint8_t *>(Table);
    S.Passed.assign(Bytes, Bytes + AcpiTableLength(Table));
  }
  S.Status = Rules_.SetAcpiTable(Table, Checksum, Handle);
  S.HandleOut = Handle ? *Handle : 0;
  UINTN Key = 0;
  // On success, a key for the resulting handle means a table is installed, and its stored copy
  // goes into both the record and the map. Success without a key means a removal, so the entry of
  // the incoming handle goes. A failure leaves Tables_ alone.
  if (S.Status == EFI_SUCCESS && Rules_.KeyOf(S.HandleOut, &Key))
    S.Table = Tables_[S.HandleOut] = Copies_.at(Key);
  else if (S.Status == EFI_SUCCESS)
    Tables_.erase(S.HandleIn);
  // Failed calls are recorded too; the trampoline relies on this when it reads back().
  Submissions_.push_back(S);
  return S.Status;
}

} // namespace hostfw
