// The fail-every-call sweep: a scenario is run once clean, which counts its
// injectable firmware calls, then once for each call k with call k failing
// with the status that service really returns. Every run must end without a
// violation, a dangling reference or pool left with an image, and with the
// outcome that the drivers' defined behaviour gives for that failure.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hostfw/Simulator.h"

namespace fault_sweep {

// Whether the sweep fails a service: the service table says (the calls it
// does not fail are counted, and run as they are).
inline bool IsFailurePoint(hostfw::Service S) { return hostfw::Info(S).Swept; }

// One injectable call of a clean run: its number, its trace entry and the
// scenario step during which it was made (0: the image's entry).
struct CallPoint {
  uint64_t K = 0;
  hostfw::TraceEntry Call;
  size_t Step = 0;
  // Calls of the same service in the same step up to this one, from 1.
  unsigned Ordinal = 0;
};

// The injectable calls of a run, given the trace mark at which each step began.
std::vector<CallPoint> InjectableCalls(const hostfw::Trace &Trace, const std::vector<size_t> &StepMarks);

// The call names the protocol or variable GUID G.
inline bool Mentions(const CallPoint &P, const EFI_GUID &G) { return P.Call.Mentions(G); }

// The checks every run must pass at its end, whatever failed. With a
// failure, exactly that call failed and nothing else.
void ExpectCleanEnd(hostfw::Simulator &Sim, const CallPoint *Failed);

// Failure points swept and calls counted but not failed, for the figures.
struct SweepCount {
  size_t Calls = 0;
  size_t Swept = 0;
  std::map<hostfw::Service, unsigned> NotFailed;
  void Add(const std::vector<CallPoint> &Points);
  void Print(const char *Image, const char *Scenario) const;
  SweepCount &operator+=(const SweepCount &Other);
};

// The call and where it was made, for failure messages.
std::string CallText(const CallPoint &P);

// Sweeps each scenario of an image and prints the figures. Run(Scenario,
// Failed, Clean) makes one fresh boot with Failed's call failing (none for
// the clean run), checks how it ends, and returns the injectable calls it
// made; Clean holds those of the clean run (empty during it).
template <class Scenario, class RunBoot>
void SweepImage(const char *Image, const std::vector<Scenario> &Scenarios, RunBoot &&Run) {
  SweepCount Total;
  for (const Scenario &S : Scenarios) {
    SCOPED_TRACE(S.Name);
    const std::vector<CallPoint> Clean = Run(S, nullptr, std::vector<CallPoint>{});
    for (const CallPoint &P : Clean)
      if (IsFailurePoint(P.Call.Service)) {
        SCOPED_TRACE(CallText(P));
        Run(S, &P, Clean);
      }
    SweepCount Count;
    Count.Add(Clean);
    Count.Print(Image, S.Name);
    Total += Count;
  }
  Total.Print(Image, "(all scenarios)");
  EXPECT_GT(Total.Swept, 0u);
}

} // namespace fault_sweep
