#include "Sweep.h"

#include <algorithm>

#include "support/SimulatorTest.h"

namespace fault_sweep {

std::vector<CallPoint> InjectableCalls(const hostfw::Trace &Trace, const std::vector<size_t> &StepMarks) {
  std::vector<CallPoint> Points;
  std::map<std::pair<size_t, hostfw::Service>, unsigned> Ordinals;
  for (const hostfw::TraceEntry &E : Trace.Entries()) {
    if (E.Kind != hostfw::TraceKind::Call || E.InjectableCall == 0)
      continue;
    CallPoint P;
    P.K = E.InjectableCall;
    P.Call = E;
    P.Step = static_cast<size_t>(std::upper_bound(StepMarks.begin(), StepMarks.end(), E.Seq) - StepMarks.begin()) - 1;
    P.Ordinal = ++Ordinals[{P.Step, E.Service}];
    Points.push_back(P);
  }
  return Points;
}

void ExpectCleanEnd(hostfw::Simulator &Sim, const CallPoint *Failed) {
  using testing_support::Lines;
  EXPECT_TRUE(Sim.Violations().empty()) << Lines(Sim.Violations());
  EXPECT_TRUE(Sim.DanglingReferences().empty()) << Lines(Sim.DanglingReferences());
  EXPECT_TRUE(Sim.PoolOwnedByImages().empty()) << Lines(Sim.PoolOwnedByImages());
  const std::vector<hostfw::Faults::Injected> &Injected = Sim.Faults().Failures();
  if (Failed == nullptr) {
    EXPECT_TRUE(Injected.empty()) << Lines(Sim.Faults().FailuresText());
    return;
  }
  // The calls before k are those of the clean run, so call k is the same service.
  ASSERT_EQ(Injected.size(), 1u) << Lines(Sim.Faults().FailuresText());
  EXPECT_EQ(Injected[0].Service, Failed->Call.Service) << Lines(Sim.Faults().FailuresText());
}

void SweepCount::Add(const std::vector<CallPoint> &Points) {
  Calls += Points.size();
  for (const CallPoint &P : Points)
    if (IsFailurePoint(P.Call.Service))
      ++Swept;
    else
      ++NotFailed[P.Call.Service];
}

SweepCount &SweepCount::operator+=(const SweepCount &Other) {
  Calls += Other.Calls;
  Swept += Other.Swept;
  for (auto &[Service, N] : Other.NotFailed)
    NotFailed[Service] += N;
  return *this;
}

void SweepCount::Print(const char *Image, const char *Scenario) const {
  std::map<std::string, unsigned> ByName; // the figures list them by name
  for (auto &[Service, N] : NotFailed)
    ByName[hostfw::NameOf(Service)] = N;
  std::string Rest;
  for (auto &[Name, N] : ByName)
    Rest += (Rest.empty() ? "" : ", ") + Name + " x" + std::to_string(N);
  std::printf("sweep %-14s %-34s %3zu injectable calls, %3zu failure points swept (not failed: %s)\n", Image,
              Scenario, Calls, Swept, Rest.empty() ? "none" : Rest.c_str());
}

std::string CallText(const CallPoint &P) {
  return "call k=" + std::to_string(P.K) + " in step " + std::to_string(P.Step) + ": " + hostfw::CallText(P.Call);
}

} // namespace fault_sweep
