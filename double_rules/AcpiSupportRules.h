// SetAcpiTable of the Framework ACPI support protocol, as that interface
// defines it, for every service that plays it: the simulator's double, the
// OVMF harness's double and the harness's bridge to the firmware's ACPI
// table protocol. Freestanding, so both builds compile the same rules.
//
//   table, handle 0        a new table; its new handle is written back
//   table, handle H        the table H names is replaced; H keeps naming it
//   no table, handle H     the table H names is removed; 0 is written back
//   no table, handle 0     EFI_INVALID_PARAMETER, as is a null handle pointer
//   a handle naming none   EFI_ABORTED
// With the checksum flag, the service's copy gets the byte that makes its
// Length bytes sum to 0; without it the copy keeps the caller's byte.
#pragma once
#include "platform/AcpiTables.h"

// Where a service keeps its tables. Install takes a copy of the submission
// (AcpiSubmission::CopyTo) and gives a key that names it in the store.
struct AcpiSubmission {
  const UINT8 *Table;
  UINT32 Length;
  UINT8 Checksum; // the byte at the header's checksum offset in the copy

  void CopyTo(UINT8 *To) const;
};
struct AcpiTableStore {
  VOID *Context;
  EFI_STATUS (*Install)(VOID *Context, const AcpiSubmission &Table, UINTN *Key);
  EFI_STATUS (*Uninstall)(VOID *Context, UINTN Key);
};

class AcpiSupportTables {
public:
  static constexpr UINTN Capacity = 16;

  constexpr AcpiSupportTables(UINTN FirstHandle, AcpiTableStore Store)
      : Store_(Store), NextHandle_(FirstHandle) {}

  EFI_STATUS SetAcpiTable(const VOID *Table, BOOLEAN Checksum, UINTN *Handle);
  // The store's key of the table Handle names; false for none.
  bool KeyOf(UINTN Handle, UINTN *Key) const;
  UINTN Count() const { return Count_; }

private:
  struct Entry {
    UINTN Handle;
    UINTN Key;
  };
  Entry *Find(UINTN Handle);
  void Forget(Entry *Named);

  AcpiTableStore Store_;
  UINTN NextHandle_;
  Entry Entries_[Capacity] = {};
  UINTN Count_ = 0;
};

// The checksum byte that makes Length bytes of Table sum to 0, counting the
// table's own checksum byte as 0.
UINT8 AcpiTableChecksum(const UINT8 *Table, UINT32 Length);
// The Length field of a table's header.
UINT32 AcpiTableLength(const VOID *Table);
