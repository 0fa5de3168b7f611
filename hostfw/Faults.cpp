/*
 * Counts calls overall and per service, and decides from those counts whether a call fails and
 * with what status. Check alone does the counting, so rules and the sweep position must be set
 * before the calls they aim at.
 */
#include "Faults.h"

#include <cstdio>

namespace hostfw {

void Faults::FailNth(Service S, unsigned Nth, EFI_STATUS Status) { Rules_.insert({S, Rule{Nth, Status}}); }

void Faults::FailEvery(Service S, EFI_STATUS Status) { Rules_.insert({S, Rule{0, Status}}); }

unsigned Faults::CallsOf(Service S) const {
  auto It = PerService_.find(S);
  return It == PerService_.end() ? 0 : It->second;
}

std::optional<EFI_STATUS> Faults::Check(Service S) {
  ++Calls_;
  unsigned Nth = ++PerService_[S];
  std::optional<EFI_STATUS> Result;
  // Calls_ is at least 1 here, so the default 0 never matches. A sweep hit outranks the rules.
  if (Calls_ == FailCallNumber_)
    Result = Info(S).FailsWith;
  auto [Begin, End] = Rules_.equal_range(S);
  for (auto It = Begin; It != End && !Result; ++It)
    if (It->second.Nth == 0 || It->second.Nth == Nth)
      Result = It->second.Status;
  if (Result)
    Injected_.push_back({S, Nth, *Result});
  return Result;
}

std::vector<std::string> Faults::FailuresText() const {
  std::vector<std::string> Out;
  for (const Injected &F : Injected_) {
    char Line[128];
    std::snprintf(Line, sizeof Line, "%s#%u -> 0x%llX", NameOf(F.Service), F.Nth,
                  static_cast<unsigned long long>(F.Status));
    Out.push_back(Line);
  }
  return Out;
}

} // namespace hostfw
