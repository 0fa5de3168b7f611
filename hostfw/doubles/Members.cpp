/*
 * Traces a call to an unmodelled member under its name, records a violation and ends it with
 * EFI_UNSUPPORTED.
 */
#include "Members.h"

#include "../Simulator.h"

namespace hostfw {

EFI_STATUS UnmodelledMember(const std::string &Name, const void *ReturnAddress) {
  ServiceCall Call(Name, ReturnAddress);
  Call.Sim().Violation("call of a protocol member the simulator does not model: " + Name);
  return Call.Return(EFI_UNSUPPORTED);
}

} // namespace hostfw
