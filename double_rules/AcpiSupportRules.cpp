/*
 * Keeps a list that ties each lasting handle to the store's current key, and reaches the store
 * through callbacks. Arguments, length, checksum and free space are settled before the first
 * callback, so a refusal there changes neither list nor store. The first Count_ entries are the
 * live ones.
 */
#include "AcpiSupportRules.h"

namespace {

constexpr UINT32 ChecksumOffset = __builtin_offsetof(AcpiTableHeader, Checksum);
constexpr UINT32 LengthOffset = __builtin_offsetof(AcpiTableHeader, Length);

} // namespace

UINT32 AcpiTableLength(const VOID *Table) {
  const auto *Bytes = static_cast<const UINT8 *>(Table) + LengthOffset;
  // Reading single bytes needs no alignment; the cast keeps the top byte from shifting into a
  // signed int's sign bit.
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

UINT8 AcpiTableChecksum(const UINT8 *Table, UINT32 Length) {
  UINT8 Sum = 0;
  for (UINT32 I = 0; I < Length; ++I)
    if (I != ChecksumOffset)
      Sum = static_cast<UINT8>(Sum + Table[I]);
  // Bytes adding up to 0x1F0 leave 0xF0 in Sum, and the result is 0x10.
  return static_cast<UINT8>(0 - Sum);
}

void AcpiSubmission::CopyTo(UINT8 *To) const {
  for (UINT32 I = 0; I < Length; ++I)
    To[I] = Table[I];
  To[ChecksumOffset] = Checksum;
}

AcpiSupportTables::Entry *AcpiSupportTables::Find(UINTN Handle) {
  for (UINTN I = 0; I < Count_; ++I)
    if (Entries_[I].Handle == Handle)
      return &Entries_[I];
  return nullptr;
}

bool AcpiSupportTables::KeyOf(UINTN Handle, UINTN *Key) const {
  for (UINTN I = 0; I < Count_; ++I)
    if (Entries_[I].Handle == Handle) {
      *Key = Entries_[I].Key;
      return true;
    }
  return false;
}

// The last entry fills the gap, so the order changes and Named may now hold another table's entry.
void AcpiSupportTables::Forget(Entry *Named) {
  *Named = Entries_[--Count_];
}

EFI_STATUS AcpiSupportTables::SetAcpiTable(const VOID *Table, BOOLEAN Checksum, UINTN *Handle) {
  if (Handle == nullptr || (Table == nullptr && *Handle == 0))
    return EFI_INVALID_PARAMETER;
  Entry *Named = nullptr;
  if (*Handle != 0 && (Named = Find(*Handle)) == nullptr)
    return EFI_ABORTED;
  AcpiSubmission Submission{static_cast<const UINT8 *>(Table), 0, 0};
  if (Table != nullptr) {
    Submission.Length = AcpiTableLength(Table);
    if (Submission.Length < sizeof(AcpiTableHeader))
      return EFI_INVALID_PARAMETER;
    Submission.Checksum = Checksum ? AcpiTableChecksum(Submission.Table, Submission.Length)
                                   : Submission.Table[ChecksumOffset];
  }
  // A replacement reuses its entry, so it still works with all 16 taken.
  if (Named == nullptr && Count_ == Capacity)
    return EFI_OUT_OF_RESOURCES;
  // A replacement is a removal, then an addition under the same handle.
  if (Named != nullptr) {
    // If the store refuses, the entry stays and the handle keeps its key.
    if (EFI_ERROR(Store_.Uninstall(Store_.Context, Named->Key)))
      return EFI_ABORTED;
    if (Table == nullptr) {
      Forget(Named);
      *Handle = 0;
      return EFI_SUCCESS;
    }
  }
  UINTN Key = 0;
  if (EFI_ERROR(Store_.Install(Store_.Context, Submission, &Key))) {
    if (Named != nullptr)
      Forget(Named); // the old table is gone already
    return EFI_ABORTED;
  }
  if (Named != nullptr) {
    Named->Key = Key;
    return EFI_SUCCESS;
  }
  // A number is used up only after a successful install.
  Entries_[Count_++] = {NextHandle_, Key};
  *Handle = NextHandle_++;
  return EFI_SUCCESS;
}
