// The harness's own access to the real i8042 of the machine: it presets the
// command byte before a driver runs and reads it back afterwards (command
// 0x20), so that the byte read back is the one the driver wrote.
//   kbc command-byte 0x41
#pragma once
#include "platform/UefiBase.h"

void WriteKbcCommandByteForTest(UINT8 Value);
void ReportKbcCommandByte();
