// Doubles of the notebook firmware's platform data and platform control
// protocols: function tables with the members at their byte offsets, taking
// no instance argument. Each call is reported as it happens, in order:
//   call PlatformControl.SetOptionA 0x2
//   call PlatformControl.PollPending writes 0x1
//   call PlatformControl.GetFlagA returns 0x1
//   call PlatformData.GetPlatformDataArea
//   call PlatformControl.slot 7          (a member the drivers must not call)
#pragma once
#include "double_rules/PlatformTableRules.h"

constexpr UINTN MaxPollPattern = PollPendingRule::Capacity;
// What the doubles answer. The last poll byte repeats once the pattern is used up.
struct PlatformScene {
  UINT8 PollPattern[MaxPollPattern];
  UINTN PollPatternLength;
  UINT8 Flags[3];
  UINT8 AreaFill; // every byte of the platform data area before the entry
};

void InstallPlatformDoubles(const PlatformScene &Scene);
// area 11=<byte> 12=<byte> 13=<byte> 8a=<byte> b7=<byte> other-changed <count>
void ReportPlatformDataArea();
