// The harness's fault plan: the drivers' calls of every service and
// protocol member that can fail (double_rules/FailingServices.h) are counted
// in the order they are made, as the simulator counts them, and the call
// that fail-call= names fails with the status that service really returns.
// The spy and the doubles ask it before they serve a driver's call; a failed
// call is not handed on, and is reported before the call's own line:
//   fault fail call 3 service LocateProtocol status 0x800000000000000E
#pragma once
#include "double_rules/FailingServices.h"

// Counting starts again from here: the K-th driver call from now fails
// (0: none does).
void FailCallNumber(UINT64 K);
// Counts one driver call of S. True when it is the call to fail, with the
// status in *Status.
bool FailThisCall(FailingService S, EFI_STATUS *Status);
// fault calls <counted since fail-call=> failed <0 or 1>
void ReportFaultPlan();
