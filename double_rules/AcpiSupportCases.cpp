/*
 * Plays a fixed sequence of SetAcpiTable calls against one service and records the first mismatch
 * of each call. For each row it builds a small table, submits it, then compares the status, the
 * handle and the kept copy, in that order. The rows share the service's state, so later ones rely
 * on handles that earlier ones obtained or removed, and their order matters. A mismatch does not
 * stop the run.
 */
#include "AcpiSupportCases.h"

#include "AcpiSupportRules.h"

namespace {

constexpr UINT32 MaxCaseTable = 64;
constexpr UINT8 StaleChecksum = 0x5A;
constexpr INTN NullHandle = -1;
constexpr INTN NeverGiven = 9;

// Handles are counted from the service's first: 1 is the first it gives.
struct AcpiSupportCase {
  const char *Name;
  char Tag; // first byte of the table; 0 submits no table
  UINT32 Length;
  BOOLEAN Checksum;
  INTN HandleIn; // 0, a handle number, or NullHandle
  EFI_STATUS Status;
  INTN HandleOut;
};

// The row after the removal expects handle 3, not 2: a removed handle's number is not given out
// again.
constexpr AcpiSupportCase Cases[AcpiSupportCaseCount] = {
    {"new-with-checksum", 'A', 40, TRUE, 0, EFI_SUCCESS, 1},
    {"new-without-checksum", 'B', 48, FALSE, 0, EFI_SUCCESS, 2},
    {"replace-keeps-handle", 'C', 40, TRUE, 1, EFI_SUCCESS, 1},
    {"unknown-handle", 'C', 40, TRUE, NeverGiven, EFI_ABORTED, NeverGiven},
    {"shorter-than-header", 'D', 20, TRUE, 0, EFI_INVALID_PARAMETER, 0},
    {"no-table-no-handle", 0, 0, FALSE, 0, EFI_INVALID_PARAMETER, 0},
    {"remove", 0, 0, FALSE, 2, EFI_SUCCESS, 0},
    {"removed-names-nothing", 0, 0, FALSE, 2, EFI_ABORTED, 2},
    {"new-after-removal", 'E', 40, TRUE, 0, EFI_SUCCESS, 3},
    {"null-handle-pointer", 'A', 40, TRUE, NullHandle, EFI_INVALID_PARAMETER, 0},
};

// With FirstHandle 100, relative 1 gives 100 and 3 gives 102; 0 and NullHandle both give 0.
UINTN Absolute(const AcpiSupportUnderTest &Under, INTN Relative) {
  return Relative <= 0 ? 0 : Under.FirstHandle + static_cast<UINTN>(Relative) - 1;
}

void FillTable(const AcpiSupportCase &C, UINT8 (&Table)[MaxCaseTable]) {
  for (UINT8 &Byte : Table)
    Byte = 0;
  Table[0] = static_cast<UINT8>(C.Tag);
  for (UINTN I = 0; I < 4; ++I)
    Table[4 + I] = static_cast<UINT8>(C.Length >> (8 * I));
  // A known wrong-looking byte shows later whether the service computed the checksum or kept the
  // caller's.
  Table[9] = StaleChecksum;
  // Marks the last byte, so a copy cut short is noticed: length 40 marks byte 39. Lengths up to
  // 36, 0 included, mark byte 35, which keeps the index from wrapping.
  Table[C.Length > 36 ? C.Length - 1 : 35] = static_cast<UINT8>(C.Tag);
}

const char *CopyDifference(const AcpiSupportUnderTest &Under, const AcpiSupportCase &C, UINTN Handle,
                           const UINT8 *Passed) {
  const UINT8 *Copy = Under.CopyOf(Under.Context, Handle);
  if (C.Tag == 0)
    return Copy == nullptr ? nullptr : "a removed table is still kept";
  if (Copy == nullptr)
    return "no copy kept under the handle";
  if (Copy == Passed)
    return "the caller's buffer is kept instead of a copy";
  if (AcpiTableLength(Copy) != C.Length || Copy[0] != static_cast<UINT8>(C.Tag) || Copy[C.Length - 1] != Copy[0])
    return "the copy is not the table passed";
  // The sum skips the checksum byte, so it can be taken over the finished copy.
  UINT8 Want = C.Checksum ? AcpiTableChecksum(Copy, C.Length) : StaleChecksum;
  return Copy[9] == Want ? nullptr : "the copy's checksum byte";
}

} // namespace

void RunAcpiSupportCases(const AcpiSupportUnderTest &Under, AcpiSupportCaseResult (&Results)[AcpiSupportCaseCount]) {
  for (UINTN I = 0; I < AcpiSupportCaseCount; ++I) {
    const AcpiSupportCase &C = Cases[I];
    UINT8 Table[MaxCaseTable];
    FillTable(C, Table);
    UINTN Handle = Absolute(Under, C.HandleIn);
    if (C.HandleIn == NeverGiven)
      Handle = Under.FirstHandle + NeverGiven;
    // A removal writes 0 back, so the handle passed in is kept for looking up the removed table.
    UINTN HandleIn = Handle;
    EFI_STATUS Status = Under.Service->SetAcpiTable(Under.Service, C.Tag == 0 ? nullptr : Table, C.Checksum,
                                                    EFI_ACPI_TABLE_VERSION_1_0B, C.HandleIn == NullHandle ? nullptr : &Handle);
    UINTN Expected = C.HandleIn == NeverGiven ? HandleIn : Absolute(Under, C.HandleOut);
    AcpiSupportCaseResult &R = Results[I];
    R = {C.Name, Status, Handle, nullptr};
    // Later checks mean something only once the status agrees; a null handle pointer leaves no
    // written handle to compare.
    if (Status != C.Status)
      R.Difference = "status";
    else if (C.HandleIn != NullHandle && Handle != Expected)
      R.Difference = "handle written back";
    else if (Status == EFI_SUCCESS)
      R.Difference = CopyDifference(Under, C, C.Tag == 0 ? HandleIn : Handle, Table);
  }
}
