// One sequence of SetAcpiTable calls that every ACPI support service of the
// project answers the same way, run by the host suite on the simulator's
// double and by the OVMF harness on its own, so the two cannot drift apart.
#pragma once
#include "platform/protocols/AcpiSupport.h"

// What a case runner needs of the service under test: its interface, the
// first handle it gives out, and the copy it keeps under a handle (null for
// none).
struct AcpiSupportUnderTest {
  EFI_ACPI_SUPPORT_PROTOCOL *Service;
  UINTN FirstHandle;
  VOID *Context;
  const UINT8 *(*CopyOf)(VOID *Context, UINTN Handle);
};

struct AcpiSupportCaseResult {
  const char *Name;
  EFI_STATUS Status;
  UINTN HandleOut;
  const char *Difference; // null when the service answered as the rules say
};

constexpr UINTN AcpiSupportCaseCount = 10;
// Runs the sequence from a service that holds no table; fills Results.
void RunAcpiSupportCases(const AcpiSupportUnderTest &Under, AcpiSupportCaseResult (&Results)[AcpiSupportCaseCount]);
