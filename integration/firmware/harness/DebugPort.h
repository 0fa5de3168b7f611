// Text output of the harness application on the QEMU debug console
// (isa-debugcon at port 0x402), and the end of the VM (isa-debug-exit).
//
// Every report is one line, "HARNESS <key> <value...>", written at
// TPL_HIGH_LEVEL so that no notify function (a driver's timer writing to its
// mailbox, say) can cut into it: the runner reads the console and the trace
// of port writes as one ordered stream.
#pragma once
#include "platform/UefiBase.h"

// printf-like, with %s, %c, %llu, %llx and %02x (a byte as two digits).
void Report(const char *Format, ...) __attribute__((format(printf, 1, 2)));
// Bytes as lines of sixteen: "<Key> 0x<Label> <offset> 45 43 44 54 ...".
void ReportBytes(const char *Key, UINT64 Label, const UINT8 *Bytes, UINT32 Length);
// Ends the VM: QEMU exits with status (Code << 1) | 1.
[[noreturn]] void ExitVm(UINT8 Code);
