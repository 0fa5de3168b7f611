// What the firmware and the machine models reach of their scenario: the
// clock, the trace recorder, the sink for the drivers' faults and the
// interrupt point, instead of the whole simulator.
#pragma once
#include <functional>
#include <string>

#include "Trace.h"
#include "VirtualClock.h"

namespace hostfw {

class ViolationSink {
public:
  virtual ~ViolationSink() = default;
  // A fault of a driver: a call of a service the simulator does not model,
  // a double free, a call through a dangling pointer...
  virtual void Violation(std::string What) = 0;
  // False, with a violation, when Code is null or lies in an unloaded image.
  virtual bool CallableCode(const void *Code, const std::string &What) = 0;
};

struct SimContext {
  VirtualClock &Clock;
  hostfw::Recorder &Recorder;
  ViolationSink &Violations;
  // Expired timers preempt the code running below their level (the firmware's).
  std::function<void()> InterruptPoint;
};

} // namespace hostfw
