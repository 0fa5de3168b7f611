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

void PrintTo(const CallOf &Call, std::ostream *Out) {
  *Out << hostfw::NameOf(Call.Service) << "(";
  for (size_t I = 0; I < Call.Args.size(); ++I)
    *Out << (I ? ", " : "") << hostfw::Hex(Call.Args[I]);
  *Out << ")";
  if (Call.Result)
    *Out << " => " << hostfw::Hex(*Call.Result);
  if (Call.Event)
    *Out << " event#" << Call.Event;
}

CallOf Summary(const hostfw::TraceEntry &E) { return {E.Service, E.Args, E.Result, E.Event}; }

std::vector<CallOf> CallsAmong(const hostfw::Trace &Trace, const std::set<hostfw::Service> &Services,
                               size_t From) {
  std::vector<CallOf> Out;
  for (const hostfw::TraceEntry &E : Trace.Calls(From))
    if (Services.count(E.Service) != 0)
      Out.push_back(Summary(E));
  return Out;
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
