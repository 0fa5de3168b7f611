// The Setup variable as the notebook's setup module leaves it, written with
// the firmware's real SetVariable.
//   setup size 3370 option-a 0x2 option-b 0x0 status 0x0
#pragma once
#include "platform/UefiBase.h"

// Size bytes: a fill pattern, with OptionA at offset 48 and OptionB at 49
// when the variable is that long.
void CreateSetupVariable(UINTN Size, UINT8 OptionA, UINT8 OptionB);
