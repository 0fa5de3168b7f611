/*
 * Holds the checks that end a simulator test and the helpers that turn trace entries into values a
 * test can compare. Service calls become CallOf records and hardware accesses become short texts,
 * both in trace order from a given position. PortTraffic is a filter on top of AccessTexts, which
 * writes each kept entry with AccessText.
 */
#include "SimulatorTest.h"

#include <algorithm>

namespace testing_support {

std::string Lines(const std::vector<std::string> &Items) {
  std::string Out;
  for (const std::string &I : Items)
    Out += "  " + I + "\n";
  return Out;
}

// A fixture that overrides this must call it, or both checks are lost for its tests.
void SimulatorTest::TearDown() {
  EXPECT_TRUE(Sim.Violations().empty()) << "violations:\n" << Lines(Sim.Violations()) << TraceText();
  if (ExpectNoPoolLeft)
    EXPECT_TRUE(Sim.PoolOwnedByImages().empty()) << "pool left:\n" << Lines(Sim.PoolOwnedByImages());
}

// GoogleTest finds this by argument type when a comparison fails. A result of 0 is still printed,
// since only its presence is tested, while event 0 means none.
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

// Any kind other than the three named is written as "wr", so pass hardware entries only, as
// AccessTexts does.
std::string AccessText(const hostfw::TraceEntry &E) {
  const char *Kind = E.Kind == hostfw::TraceKind::PortRead    ? "in"
                     : E.Kind == hostfw::TraceKind::PortWrite ? "out"
                     : E.Kind == hostfw::TraceKind::MmioRead  ? "rd"
                                                              : "wr";
  std::string Text = Kind + std::to_string(E.Width) + " " + hostfw::Hex(E.Address);
  return E.IsWrite() ? Text + "=" + hostfw::Hex(E.Value) : Text;
}

std::vector<std::string> AccessTexts(const hostfw::Trace &Trace, const hostfw::Trace::Predicate &Keep,
                                     size_t From) {
  std::vector<std::string> Out;
  for (const hostfw::TraceEntry &E : Trace.Hardware(From))
    if (Keep(E))
      Out.push_back(AccessText(E));
  return Out;
}

std::vector<std::string> PortTraffic(const hostfw::Trace &Trace, std::vector<uint16_t> Ports,
                                     size_t From) {
  return AccessTexts(
      Trace,
      [&Ports](const hostfw::TraceEntry &E) {
        // Holding Ports by reference is sound because AccessTexts finishes with the filter before
        // it returns.
        return E.IsPort() && std::find(Ports.begin(), Ports.end(), E.Address) != Ports.end();
      },
      From);
}

} // namespace testing_support
