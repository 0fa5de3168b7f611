// Module state and operations of BootHealthDxe shared between its files:
// the codes, the scheduling of the check and the check itself.
#pragma once
#include "../platform/ServiceBinding.h"
#include "EcMailbox.h"

// The code byte reported to the EC.
typedef UINT8 BootHealthCode;
constexpr BootHealthCode BootHealthCodeStart = 0; // at the start, and when the check is paused
constexpr BootHealthCode BootHealthCodeNoDisplay = 3;
constexpr BootHealthCode BootHealthCodeNoStorage = 4;
constexpr BootHealthCode BootHealthCodeNothingFound = 5; // after 3 and 4 of the same check

// 1 while the check is paused. Written at TPL_CALLBACK and read by the check
// timer at TPL_NOTIFY, whose notify function may run between any two
// instructions of the writer: volatile keeps each access where it is written.
extern volatile UINT8 BootCheckPaused;

EFI_STATUS BootHealthEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Notify function of every check timer; closes its event on every path.
VOID EFIAPI CheckBootDevices(EFI_EVENT Event, VOID *Context);
// Block-I/O handles whose first PCI node is the SATA or the eMMC controller.
UINTN CountPciStorageDevices();

// One report. The code lives in this call's frame: SendBootHealthCode takes
// its address.
inline void ReportBootHealthCode(BootHealthCode Code) {
  SendBootHealthCode(&Code, BootHealthPayloadFirstByte, BootHealthPayloadSecondByte);
}
