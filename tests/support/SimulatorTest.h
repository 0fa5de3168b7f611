// Base fixture: a fresh simulator per test, and the checks every scenario
// must pass at its end (no violation, no pool left with an image).
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hostfw/Simulator.h"

namespace testing_support {

std::string Lines(const std::vector<std::string> &Items);

class SimulatorTest : public ::testing::Test {
protected:
  hostfw::Simulator Sim;

  void TearDown() override;

  // Pool the images still own at the end; resident drivers here own none.
  bool ExpectNoPoolLeft = true;

  // The trace, for a failure message.
  std::string TraceText() const { return Sim.Trace().ToString(); }
};

// A call as tests compare it: the service, its arguments in the order the
// service table gives them, what it gave back besides its status, and the
// event it named or created.
struct CallOf {
  hostfw::Service Service;
  std::vector<uint64_t> Args = {};
  std::optional<uint64_t> Result = {};
  uint64_t Event = 0;
  bool operator==(const CallOf &) const = default;
};
void PrintTo(const CallOf &Call, std::ostream *Out);

// The calls of the trace to any of Services, from From on.
std::vector<CallOf> CallsAmong(const hostfw::Trace &Trace, const std::set<hostfw::Service> &Services,
                               size_t From = 0);
CallOf Summary(const hostfw::TraceEntry &Call);

// A hardware access as every test compares it: "in8 0x64", "out8 0x64=0x60",
// "rd32 0xFD891E80", "wr32 0xFDAE01A8=0x0".
std::string AccessText(const hostfw::TraceEntry &Access);
// The hardware accesses of the trace that Keep selects, from From on, so written.
std::vector<std::string> AccessTexts(const hostfw::Trace &Trace, const hostfw::Trace::Predicate &Keep,
                                     size_t From = 0);
// The accesses to any of Ports, so written, for tables of expectations.
std::vector<std::string> PortTraffic(const hostfw::Trace &Trace, std::vector<uint16_t> Ports,
                                     size_t From = 0);

} // namespace testing_support
