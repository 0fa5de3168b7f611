/*
 * Numbers all services' calls in one sequence and fails the one that matches.
 */
#include "FaultPlan.h"

#include "DebugPort.h"

namespace {

UINT64 Calls;
UINT64 FailingCall;
UINT64 Failed;

} // namespace

void FailCallNumber(UINT64 K) {
  Calls = 0;
  FailingCall = K;
  Failed = 0;
}

bool FailThisCall(FailingService S, EFI_STATUS *Status) {
  // Counts before comparing: the first call is 1, so 0 matches none.
  if (++Calls != FailingCall)
    return false;
  const FailingServiceRow &Row = FailingRowOf(S);
  *Status = Row.FailsWith;
  ++Failed;
  Report<Kinds::FaultFailCall>(Calls, Row.Name, Row.FailsWith);
  return true;
}

void ReportFaultPlan() { Report<Kinds::FaultCalls>(Calls, Failed); }
