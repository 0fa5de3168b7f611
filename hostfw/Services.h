// The firmware services and protocol members that the simulator models, in
// one table: the name the trace prints, the status an injected failure
// gives, whether the fail-every-call sweep fails it, and how the trace
// prints the call's arguments.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "../platform/UefiBase.h"
#include "ServiceId.h"

namespace hostfw {

struct TraceEntry;

struct ServiceInfo {
  Service Id;
  const char *Name;
  // The status the real service fails with; none: the trampoline never asks
  // the fault plan (a service without a status, or one that cannot fail).
  std::optional<EFI_STATUS> FailsWith;
  // Whether the fail-every-call sweep fails it (double_rules/FailingServices.h
  // says why some are only counted).
  bool Swept;
  // The call's arguments as people read them, from the entry's fields.
  std::string (*Arguments)(const TraceEntry &Call);
};

const ServiceInfo &Info(Service S);
const char *NameOf(Service S);
// Every service, in enum order.
std::span<const ServiceInfo> ServiceTable();

} // namespace hostfw
