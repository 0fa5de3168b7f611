// Virtual time of a scenario. Hardware accesses and PM timer reads move it
// on, so busy waits cost time; timers fire against it and the trace stamps
// each entry with it.
#pragma once
#include <cstdint>

namespace hostfw {

using Nanoseconds = uint64_t;
constexpr Nanoseconds Microseconds(uint64_t Us) { return Us * 1000; }
constexpr Nanoseconds Milliseconds(uint64_t Ms) { return Ms * 1000 * 1000; }
constexpr Nanoseconds Seconds(uint64_t S) { return S * 1000 * 1000 * 1000; }

class VirtualClock {
public:
  Nanoseconds Now() const { return Now_; }
  void Advance(Nanoseconds By) { Now_ += By; }
  void AdvanceTo(Nanoseconds When) {
    if (When > Now_)
      Now_ = When;
  }

private:
  Nanoseconds Now_ = 0;
};

} // namespace hostfw
