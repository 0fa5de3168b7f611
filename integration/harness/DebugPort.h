// Text output of the harness application on the QEMU debug console
// (isa-debugcon at port 0x402), and the end of the VM (isa-debug-exit).
#pragma once
#include "platform/UefiBase.h"

void Print(const char *Text);
void PrintHex(UINT64 Value);
void PrintDecimal(UINT64 Value);
// Ends the VM: QEMU exits with status (Code << 1) | 1.
[[noreturn]] void ExitVm(UINT8 Code);
