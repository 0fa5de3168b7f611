// A double of the Framework ACPI support protocol: SetAcpiTable follows the
// rules every ACPI support service of the project shares
// (double_rules/AcpiSupportRules.h) and keeps its copies in a map.
// GetAcpiTable and PublishTables report by name.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "../../double_rules/AcpiSupportRules.h"
#include "../../platform/protocols/AcpiSupport.h"

namespace hostfw {

class AcpiSupportDouble {
public:
  struct Submission {
    std::vector<uint8_t> Passed; // Length bytes as the caller passed them
    std::vector<uint8_t> Table;  // the service's copy, checksum filled in when asked
    BOOLEAN Checksum = FALSE;
    EFI_ACPI_TABLE_VERSION Version = 0;
    UINTN HandleIn = 0;
    UINTN HandleOut = 0; // what was written back
    EFI_STATUS Status = EFI_SUCCESS;
    EFI_TPL Tpl = 0;
  };

  // Handles this instance gives out count up from FirstHandle.
  explicit AcpiSupportDouble(UINTN FirstHandle = 0x100);
  AcpiSupportDouble(const AcpiSupportDouble &) = delete;
  AcpiSupportDouble &operator=(const AcpiSupportDouble &) = delete;

  EFI_ACPI_SUPPORT_PROTOCOL *Interface() { return &Binding_.Protocol; }
  const std::vector<Submission> &Submissions() const { return Submissions_; }
  // The table set: handle to table.
  const std::map<UINTN, std::vector<uint8_t>> &Tables() const { return Tables_; }

  EFI_STATUS SetAcpiTable(const VOID *Table, BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version,
                          UINTN *Handle);

private:
  // The instance the trampolines get as This.
  struct Binding {
    EFI_ACPI_SUPPORT_PROTOCOL Protocol;
    AcpiSupportDouble *Self;
  };
  static AcpiSupportDouble &Of(EFI_ACPI_SUPPORT_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetAcpiTableMember(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table,
                                              BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version,
                                              UINTN *Handle);

  static EFI_STATUS Install(VOID *Context, const AcpiSubmission &Table, UINTN *Key);
  static EFI_STATUS Uninstall(VOID *Context, UINTN Key);

  Binding Binding_;
  AcpiSupportTables Rules_;
  UINTN NextKey_ = 1;
  std::map<UINTN, std::vector<uint8_t>> Copies_; // by store key
  std::map<UINTN, std::vector<uint8_t>> Tables_; // by handle
  std::vector<Submission> Submissions_;
};

} // namespace hostfw
