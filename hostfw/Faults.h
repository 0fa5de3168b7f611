// Fault injection for every firmware service and protocol member that
// returns a status: fail the n-th call of one service, every call of it, or
// the k-th injectable call of the whole scenario (the sweep), each with the
// status the service table gives.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../platform/UefiBase.h"
#include "Services.h"

namespace hostfw {

class Faults {
public:
  struct Injected {
    hostfw::Service Service;
    unsigned Nth; // the service's call, from 1
    EFI_STATUS Status;
  };

  // The n-th call (from 1) of S fails with Status.
  void FailNth(Service S, unsigned Nth, EFI_STATUS Status);
  // Every call of S fails with Status.
  void FailEvery(Service S, EFI_STATUS Status);
  // The k-th injectable call of the scenario (from 1), whatever its service,
  // fails with that service's status from the table.
  void FailCallNumber(uint64_t K) { FailCallNumber_ = K; }

  // Asked at every injectable call; counts it and says whether it fails.
  std::optional<EFI_STATUS> Check(Service S);

  uint64_t InjectableCalls() const { return Calls_; }
  unsigned CallsOf(Service S) const;
  // Each failure injected so far, in order.
  const std::vector<Injected> &Failures() const { return Injected_; }
  // "Service#n -> status" for each, for failure messages.
  std::vector<std::string> FailuresText() const;

private:
  struct Rule {
    unsigned Nth = 0; // 0: every call
    EFI_STATUS Status = EFI_SUCCESS;
  };
  std::multimap<Service, Rule> Rules_;
  std::map<Service, unsigned> PerService_;
  uint64_t Calls_ = 0;
  uint64_t FailCallNumber_ = 0;
  std::vector<Injected> Injected_;
};

} // namespace hostfw
