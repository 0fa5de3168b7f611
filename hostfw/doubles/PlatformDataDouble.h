// A double of the notebook firmware's platform data protocol. Its table's
// members take no instance argument, so the trampoline reaches the one live
// double; every slot the driver must not call reports by name.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "../../platform/protocols/PlatformData.h"
#include "Members.h"

namespace hostfw {

class PlatformDataDouble {
public:
  static constexpr size_t AreaSize = PlatformDataAreaMinimumSize;

  PlatformDataDouble();
  PLATFORM_DATA_PROTOCOL *Interface() { return &Table_; }

  // The area as it stands now (the one handed out last).
  uint8_t AreaByte(size_t Offset) const { return Areas_.back().at(Offset); }
  void SetAreaByte(size_t Offset, uint8_t Value) { Areas_.back().at(Offset) = Value; }
  void FillArea(uint8_t Value);

  // Each fetch hands the area out at a new place, its content carried over:
  // a caller that writes through a pointer from an earlier fetch writes
  // where nobody reads, and the area shows it.
  uint8_t *FetchArea();

private:
  ActiveDouble<PlatformDataDouble> Active_{this};
  PLATFORM_DATA_PROTOCOL Table_{};
  std::deque<std::vector<uint8_t>> Areas_;
};

} // namespace hostfw
