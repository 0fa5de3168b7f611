#include "Faults.h"

#include <cstdio>

namespace hostfw {

void Faults::FailNth(const std::string &Service, unsigned Nth, EFI_STATUS Status) {
  Rules_.insert({Service, Rule{Nth, Status}});
}

void Faults::FailEvery(const std::string &Service, EFI_STATUS Status) {
  Rules_.insert({Service, Rule{0, Status}});
}

unsigned Faults::CallsOf(const std::string &Service) const {
  auto It = PerService_.find(Service);
  return It == PerService_.end() ? 0 : It->second;
}

std::optional<EFI_STATUS> Faults::Check(const std::string &Service, EFI_STATUS NaturalFailure) {
  ++Calls_;
  CallLog_.push_back(Service);
  unsigned Nth = ++PerService_[Service];
  std::optional<EFI_STATUS> Result;
  if (Calls_ == FailCallNumber_)
    Result = NaturalFailure;
  auto [Begin, End] = Rules_.equal_range(Service);
  for (auto It = Begin; It != End && !Result; ++It)
    if (It->second.Nth == 0 || It->second.Nth == Nth)
      Result = It->second.Status;
  if (Result) {
    char Line[128];
    std::snprintf(Line, sizeof Line, "%s#%u -> 0x%llX", Service.c_str(), Nth,
                  static_cast<unsigned long long>(*Result));
    Injected_.push_back(Line);
  }
  return Result;
}

} // namespace hostfw
