// Time as the harness measures it: the processor's time-stamp counter,
// calibrated at start-up against the firmware's own ACPI PM timer.
#pragma once
#include "platform/UefiBase.h"

// Calibrates the counter; the origin of Microseconds().
void StartClock();
UINT64 Microseconds();
