#include "SimulatorTest.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {

std::string Lines(const std::vector<std::string> &Items) {
  std::string Out;
  for (const std::string &I : Items)
    Out += "  " + I + "\n";
  return Out;
}

void SimulatorTest::TearDown() {
  EXPECT_TRUE(Sim.Violations().empty()) << "violations:\n" << Lines(Sim.Violations()) << TraceText();
  if (ExpectNoPoolLeft)
    EXPECT_TRUE(Sim.PoolOwnedByImages().empty()) << "pool left:\n" << Lines(Sim.PoolOwnedByImages());
}

std::vector<std::string> PortTraffic(const hostfw::Trace &Trace, std::vector<uint16_t> Ports,
                                     size_t From) {
  std::vector<std::string> Out;
  for (const hostfw::TraceEntry &E : Trace.Hardware(From)) {
    bool IsPort = E.Kind == hostfw::TraceKind::PortRead || E.Kind == hostfw::TraceKind::PortWrite;
    if (!IsPort || std::find(Ports.begin(), Ports.end(), E.Address) == Ports.end())
      continue;
    char Text[48];
    if (E.Kind == hostfw::TraceKind::PortRead)
      std::snprintf(Text, sizeof Text, "in 0x%llX", static_cast<unsigned long long>(E.Address));
    else
      std::snprintf(Text, sizeof Text, "out 0x%llX=0x%llX", static_cast<unsigned long long>(E.Address),
                    static_cast<unsigned long long>(E.Value));
    Out.push_back(Text);
  }
  return Out;
}

} // namespace testing_support
