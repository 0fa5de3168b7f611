// Text output of the harness application on the QEMU debug console
// (isa-debugcon at port 0x402), and the end of the VM (isa-debug-exit).
//
// Every report is one line (integration/firmware/report/Report.h), written at
// TPL_HIGH_LEVEL so that no notify function (a driver's timer writing to its
// mailbox, say) can cut into it: the runner reads the console and the trace
// of port writes as one ordered stream.
#pragma once
#include "integration/firmware/report/Report.h"
#include "platform/UefiBase.h"

// Writes the bytes to the console at TPL_HIGH_LEVEL, in one piece.
void WriteConsole(const char *Bytes, UINTN Length);
// A byte array as reports of sixteen bytes each: Kind's fields are the
// label, the offset and the bytes as hex digits.
void ReportBytes(const ReportKind &Kind, UINT64 Label, const UINT8 *Bytes, UINT32 Length);
// Ends the VM: QEMU exits with status (Code << 1) | 1.
[[noreturn]] void ExitVm(UINT8 Code);
