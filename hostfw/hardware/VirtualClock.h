// Virtual time of a scenario. Hardware accesses and PM timer reads move it
// on, so busy waits cost time; timers fire against it.
#pragma once
#include "../Trace.h"

namespace hostfw {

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
