// A double of the notebook firmware's platform control protocol. Its table's
// members take no instance argument, so the trampolines reach the one live
// double; every slot the driver must not call reports by name.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "../../platform/protocols/PlatformControl.h"
#include "Members.h"

namespace hostfw {

class PlatformControlDouble {
public:
  PlatformControlDouble();
  PLATFORM_CONTROL_PROTOCOL *Interface() { return &Table_; }

  // What PollPending writes into its byte at each call, in call order, the
  // last entry repeating (double_rules/PlatformTableRules.h); nullopt: that
  // call leaves the byte as it found it. Default: 0 at every call.
  void SetPollPattern(const std::vector<std::optional<uint8_t>> &Pattern);
  void SetFlags(uint8_t A, uint8_t B, uint8_t C) { Flags_ = {A, B, C}; }

  UINTN PollCalls() const { return Poll_.Calls(); }

  // Members, as the trampolines reach them.
  PollPendingRule &PollRule() { return Poll_; }
  uint8_t Flag(size_t Index) const { return Flags_[Index]; }

private:
  ActiveDouble<PlatformControlDouble> Active_{this};
  PLATFORM_CONTROL_PROTOCOL Table_{};
  PollPendingRule Poll_;
  std::vector<uint8_t> Flags_{0, 0, 0};
};

} // namespace hostfw
