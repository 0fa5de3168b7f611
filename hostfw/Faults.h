// Fault injection for every firmware service and protocol member that
// returns a status: fail the n-th call of one service, every call of it, or
// the k-th injectable call of the whole scenario (the sweep), each with the
// status the real service would return.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../platform/UefiBase.h"

namespace hostfw {

class Faults {
public:
  // The n-th call (from 1) of Service fails with Status.
  void FailNth(const std::string &Service, unsigned Nth, EFI_STATUS Status);
  // Every call of Service fails with Status.
  void FailEvery(const std::string &Service, EFI_STATUS Status);
  // The k-th injectable call of the scenario (from 1), whatever its service,
  // fails with that service's natural failure status.
  void FailCallNumber(uint64_t K) { FailCallNumber_ = K; }

  // Asked at every injectable call; counts it and says whether it fails.
  std::optional<EFI_STATUS> Check(const std::string &Service, EFI_STATUS NaturalFailure);

  uint64_t InjectableCalls() const { return Calls_; }
  // The service of each injectable call, in order: entry k-1 is call k.
  const std::vector<std::string> &CallLog() const { return CallLog_; }
  unsigned CallsOf(const std::string &Service) const;
  // "Service#n -> status" for each failure injected so far.
  const std::vector<std::string> &Injected() const { return Injected_; }

private:
  struct Rule {
    unsigned Nth = 0; // 0: every call
    EFI_STATUS Status = EFI_SUCCESS;
  };
  std::multimap<std::string, Rule> Rules_;
  std::map<std::string, unsigned> PerService_;
  uint64_t Calls_ = 0;
  uint64_t FailCallNumber_ = 0;
  std::vector<std::string> Injected_;
  std::vector<std::string> CallLog_;
};

} // namespace hostfw
