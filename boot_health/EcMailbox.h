// The EC mailbox: ports 0x257 (data) and 0x258 (command and status), every
// wait on them bounded and paced by the ACPI PM timer.
#pragma once
#include "../platform/UefiBase.h"

// The two payload bytes that precede the code in every report.
constexpr UINT8 BootHealthPayloadFirstByte = 0x34;
constexpr UINT8 BootHealthPayloadSecondByte = 0xFF;

// Sends FirstByte, SecondByte and *Code as one report; always EFI_SUCCESS.
EFI_STATUS SendBootHealthCode(const UINT8 *Code, UINT8 FirstByte, UINT8 SecondByte);

// Busy-waits Periods times 50 PM timer ticks (the probe tests call it alone).
void PmTimerDelay(UINT8 Periods);
