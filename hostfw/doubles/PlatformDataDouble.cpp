/*
 * Hands out a platform data area that moves at every fetch, so that use of an outdated pointer
 * shows up.
 */
#include "PlatformDataDouble.h"

#include <algorithm>

namespace hostfw {

namespace {

struct DataTag {
  static constexpr const char *Name = "PlatformData";
};

UINT8 *EFIAPI GetPlatformDataAreaMember() {
  ServiceCall Call(Service::GetPlatformDataArea, CALLER);
  return ActiveDouble<PlatformDataDouble>::Get().FetchArea();
}

} // namespace

// One zeroed area exists from the start, so back() is valid before the first fetch.
PlatformDataDouble::PlatformDataDouble() : Areas_{std::vector<uint8_t>(AreaSize, 0)} {
  FillPlatformSlots<UnmodelledSlot<DataTag>>(Table_);
  Table_.GetPlatformDataArea = GetPlatformDataAreaMember;
}

void PlatformDataDouble::FillArea(uint8_t Value) {
  std::fill(Areas_.back().begin(), Areas_.back().end(), Value);
}

uint8_t *PlatformDataDouble::FetchArea() {
  // After two fetches there are three areas; only the last is read or set here.
  Areas_.push_back(Areas_.back()); // a deque keeps the earlier areas in place
  return Areas_.back().data();
}

} // namespace hostfw
