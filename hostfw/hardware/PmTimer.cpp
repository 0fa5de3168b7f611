/*
 * Computes what each PM timer read returns from the mode set last; reading leaves the clock alone,
 * so the caller has to charge ReadCost.
 */
#include "PmTimer.h"

namespace hostfw {

void PmTimer::Live(uint32_t Start, unsigned Bits) {
  Mode_ = Mode::Live;
  Start_ = Start;
  Bits_ = Bits;
  Since_ = Clock_.Now();
}

void PmTimer::Dead(uint32_t Value) {
  Mode_ = Mode::Dead;
  DeadValue_ = Value;
}

void PmTimer::Script(std::vector<uint32_t> Values) {
  Mode_ = Mode::Scripted;
  Script_ = std::move(Values);
  ScriptAt_ = 0;
}

void PmTimer::Follow(std::function<uint32_t(uint64_t Read)> Rule) {
  Mode_ = Mode::Rule;
  Rule_ = std::move(Rule);
  RuleFrom_ = Reads_;
}

uint32_t PmTimer::Read() {
  ++Reads_;
  switch (Mode_) {
  case Mode::Live: {
    uint64_t Count = Start_ + TicksIn(Clock_.Now() - Since_);
    // Bits of 32 or more skip the shift, which is undefined from 64 on. With 24 bits, 0xFFFFFF is
    // followed by 0.
    uint64_t Mask = Bits_ >= 32 ? 0xFFFFFFFFull : ((1ull << Bits_) - 1);
    return static_cast<uint32_t>(Count & Mask);
  }
  case Mode::Dead:
    return DeadValue_;
  case Mode::Scripted:
    if (Script_.empty())
      return 0;
    if (ScriptAt_ < Script_.size())
      return Script_[ScriptAt_++];
    return Script_.back();
  case Mode::Rule:
    // Reads_ already counts this read, hence the 1 taken off.
    return Rule_(Reads_ - 1 - RuleFrom_);
  }
  return 0;
}

} // namespace hostfw
