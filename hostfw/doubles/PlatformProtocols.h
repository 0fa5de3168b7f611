// Doubles of the notebook firmware's two platform protocols. Their tables'
// members take no instance argument, so the trampolines reach the one live
// double of each kind; every slot the driver must not call reports by name.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "../../platform/protocols/PlatformControl.h"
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

class PlatformControlDouble {
public:
  PlatformControlDouble();
  PLATFORM_CONTROL_PROTOCOL *Interface() { return &Table_; }

  // What PollPending writes into its byte at each call, in call order; the
  // last entry repeats. nullopt: that call leaves the byte as it found it.
  // Default: 0 at the first call.
  void SetPollPattern(std::vector<std::optional<uint8_t>> Pattern) { PollPattern_ = std::move(Pattern); }
  void SetFlags(uint8_t A, uint8_t B, uint8_t C) { Flags_ = {A, B, C}; }

  unsigned PollCalls() const { return PollCalls_; }

  // Members, as the trampolines reach them.
  void PollPending(UINT8 *Pending);
  uint8_t Flag(size_t Index) const { return Flags_[Index]; }

private:
  ActiveDouble<PlatformControlDouble> Active_{this};
  PLATFORM_CONTROL_PROTOCOL Table_{};
  std::vector<std::optional<uint8_t>> PollPattern_{uint8_t{0}};
  std::vector<uint8_t> Flags_{0, 0, 0};
  unsigned PollCalls_ = 0;
};

} // namespace hostfw
