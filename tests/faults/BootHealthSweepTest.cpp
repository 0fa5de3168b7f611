// The fail-every-call sweep of BootHealthDxe over its schedule: a pause and
// a resume before the first check, after it, and a resume twice. The oracle
// is the state table of the schedule with the failure applied: which event
// or search failed, in which resume or which check.
#include <algorithm>
#include <optional>
#include <ostream>

#include "Sweep.h"
#include "hostfw/doubles/DeviceHandles.h"
#include "platform/protocols/BootCheckSignal.h"
#include "platform/protocols/GraphicsOutput.h"
#include "support/Images.h"

namespace fault_sweep {
namespace {

using hostfw::Service;
using hostfw::DevicePathBytes;
using hostfw::Milliseconds;

constexpr uint64_t CheckDelayMs = 5000;
constexpr uint32_t CheckTimerType = EVT_TIMER | EVT_NOTIFY_SIGNAL;

struct Signal {
  uint64_t AtMs;
  bool Pause; // else resume
};

struct Scenario {
  const char *Name;
  std::vector<Signal> Signals;
  uint64_t EndMs;
};

const std::vector<Scenario> &Scenarios() {
  static const std::vector<Scenario> All = {
      {"PauseAndResumeBeforeFirstCheck", {{1000, true}, {2000, false}}, 12000},
      // The second pause finds its event closed.
      {"CheckThenPauseResumePause", {{6000, true}, {8000, false}, {9000, true}}, 15000},
      {"PauseThenTwoResumes", {{1000, true}, {2000, false}, {3000, false}}, 12000},
  };
  return All;
}

// The boot's devices, as the firmware's handle ids: a display, and two
// storage devices that both count.
struct Devices {
  uint64_t Display;
  std::vector<uint64_t> Storage;
};

// What the schedule did, in time order: "0@1000" a report of code 0 begun
// in that millisecond, "check@5000" a check that searched.
using Timeline = std::vector<std::string>;

std::string At(const std::string &What, hostfw::Nanoseconds Time) {
  return What + "@" + std::to_string(Time / Milliseconds(1));
}

// One boot of a scenario with call FailingCall failing (0: none).
class Boot {
public:
  Boot(const Scenario &S, uint64_t FailingCall) : S_(S) { Sim.Faults().FailCallNumber(FailingCall); }

  hostfw::Simulator Sim;
  hostfw::DeviceHandles Handles{Sim.Firmware()};
  Devices Installed;
  std::vector<size_t> StepMarks;

  Timeline Run() {
    hostfw::Firmware &Fw = Sim.Firmware();
    Installed.Display = Fw.HandleId(Handles.AddDisplay(DevicePathBytes().PciRoot().Pci(0x02, 0).End()));
    Installed.Storage = {
        Fw.HandleId(Handles.AddBlockDevice(DevicePathBytes().PciRoot().Pci(0x17, 0).Sata(0).End())),
        Fw.HandleId(Handles.AddBlockDevice(DevicePathBytes().PciRoot().Pci(0x1E, 4).Emmc(0).End()))};
    StepMarks.push_back(Sim.Trace().Mark());
    EXPECT_EQ(Sim.RunImage(BootHealthImagePath, "BootHealthDxe"), EFI_SUCCESS);
    for (const Signal &Sig : S_.Signals) {
      RunUntil(Milliseconds(Sig.AtMs));
      StepMarks.push_back(Sim.Trace().Mark());
      Sim.Firmware().InstallProtocol(nullptr, Sig.Pause ? BootCheckPauseSignal : BootCheckResumeSignal, &Interface_);
    }
    StepMarks.push_back(Sim.Trace().Mark());
    RunUntil(Milliseconds(S_.EndMs));

    std::vector<std::pair<hostfw::Nanoseconds, std::string>> Events;
    for (const hostfw::TraceEntry &E : Sim.Trace().Calls(Service::LocateHandleBuffer))
      if (E.Mentions(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID))
        Events.push_back({E.Time, "check"});
    for (const hostfw::EcMailboxModel::Report &R : Sim.Hardware().Ec.Reports())
      Events.push_back({R.Time, std::to_string(R.Code)});
    std::stable_sort(Events.begin(), Events.end(), [](auto &A, auto &B) { return A.first < B.first; });
    Timeline Out;
    for (auto &[Time, What] : Events)
      Out.push_back(At(What, Time));
    return Out;
  }

  // Every check timer that fired was closed by its own run.
  void ExpectFiredTimersClosed() const {
    for (const hostfw::EventRecord *E : Sim.Firmware().AllEvents())
      if (E->Type == CheckTimerType && E->Notifications > 0) {
        EXPECT_TRUE(E->Closed) << "event#" << E->Id;
      }
  }

private:
  void RunUntil(hostfw::Nanoseconds When) {
    if (When > Sim.Clock().Now())
      Sim.RunFor(When - Sim.Clock().Now());
  }

  const Scenario &S_;
  int Interface_ = 0; // what other modules install under a signal GUID; never read
};

// ---------------------------------------------------------------- the oracle

enum class Point {
  EntryTimer,    // CreateEvent or SetTimer of the entry's check timer
  PauseWatch,    // CreateEvent or RegisterProtocolNotify of the pause event
  ResumeWatch,   // the same of the resume event, in the pause
  ResumeTimer,   // CreateEvent or SetTimer of a resume's check timer
  DisplaySearch, // LocateHandleBuffer for graphics output, in a check
  DisplayPath,   // HandleProtocol for the display's device path
  StorageSearch, // LocateHandleBuffer for block I/O
  StoragePath,   // HandleProtocol for a storage device's path
};

struct Failure {
  Point What;
  unsigned Which;      // the resume or the check, from 1
  size_t Storage = 0;  // StoragePath: the device, from 0
};

std::optional<Failure> Classify(const CallPoint &P, const std::vector<CallPoint> &All, const Devices &D) {
  // The how-manieth call of its kind up to this one, over the whole run.
  auto CountUpTo = [&](auto Keep) {
    return static_cast<unsigned>(std::count_if(All.begin(), All.end(), [&](const CallPoint &Q) {
      return Q.K <= P.K && Keep(Q);
    }));
  };
  auto IsCheck = [](const CallPoint &Q) {
    return Q.Call.IsCallOf(Service::LocateHandleBuffer) && Mentions(Q, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID);
  };
  // CreateEvent's first argument is the event's type.
  auto CreatesTimer = [](const CallPoint &Q) {
    return Q.Call.IsCallOf(Service::CreateEvent) && Q.Call.Args.at(0) == (EVT_TIMER | EVT_NOTIFY_SIGNAL);
  };
  auto IsResumeTimer = [&](const CallPoint &Q) { return Q.Call.Tpl == TPL_CALLBACK && CreatesTimer(Q); };
  const Service Name = P.Call.Service;
  bool Timer = Name == Service::SetTimer || CreatesTimer(P);
  switch (P.Call.Tpl) {
  case TPL_APPLICATION:
    if (Timer)
      return Failure{Point::EntryTimer, 1};
    if (Name == Service::CreateEvent || Name == Service::RegisterProtocolNotify)
      return Failure{Point::PauseWatch, 1};
    break;
  case TPL_CALLBACK:
    if (Timer)
      return Failure{Point::ResumeTimer, CountUpTo(IsResumeTimer)};
    if (Name == Service::CreateEvent || Name == Service::RegisterProtocolNotify)
      return Failure{Point::ResumeWatch, 1};
    break;
  case TPL_NOTIFY: {
    unsigned Check = CountUpTo(IsCheck);
    if (Name == Service::LocateHandleBuffer)
      return Failure{Mentions(P, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID) ? Point::DisplaySearch : Point::StorageSearch, Check};
    if (Name != Service::HandleProtocol)
      break;
    if (P.Call.Handle == D.Display)
      return Failure{Point::DisplayPath, Check};
    for (size_t I = 0; I < D.Storage.size(); ++I)
      if (P.Call.Handle == D.Storage[I])
        return Failure{Point::StoragePath, Check, I};
    break;
  }
  }
  return std::nullopt;
}

// The schedule's state table with F failing: the reports and checks it gives.
Timeline Expected(const Scenario &S, const std::optional<Failure> &F, size_t StorageDevices) {
  auto Fails = [&](Point What, unsigned Which) { return F && F->What == What && F->Which == Which; };
  Timeline Out = {"0@0"};
  std::vector<uint64_t> Timers; // due times, in ms
  if (!Fails(Point::EntryTimer, 1))
    Timers.push_back(CheckDelayMs);
  bool PauseWatched = !Fails(Point::PauseWatch, 1);
  bool ResumeWatched = false;
  bool Paused = false;
  unsigned Resumes = 0;
  unsigned Checks = 0;

  // A check: what a failed search or path lookup concerns counts as missing.
  auto Expire = [&](uint64_t Ms) {
    if (Paused)
      return;
    std::string When = "@" + std::to_string(Ms);
    ++Checks;
    Out.push_back("check" + When);
    bool Display = !Fails(Point::DisplaySearch, Checks) && !Fails(Point::DisplayPath, Checks);
    size_t Storage = Fails(Point::StorageSearch, Checks) ? 0 : StorageDevices;
    if (Storage != 0 && Fails(Point::StoragePath, Checks))
      --Storage;
    if (!Display)
      Out.push_back("3" + When);
    if (Storage == 0)
      Out.push_back("4" + When);
    if (!Display && Storage == 0)
      Out.push_back("5" + When);
  };
  auto RunTo = [&](uint64_t Ms) {
    std::sort(Timers.begin(), Timers.end());
    while (!Timers.empty() && Timers.front() <= Ms) {
      uint64_t Due = Timers.front();
      Timers.erase(Timers.begin());
      Expire(Due);
    }
  };

  for (const Signal &Sig : S.Signals) {
    RunTo(Sig.AtMs);
    if (Sig.Pause && PauseWatched) {
      // Once: the pause event is closed whatever its resume event gave.
      PauseWatched = false;
      Paused = true;
      Out.push_back("0@" + std::to_string(Sig.AtMs));
      ResumeWatched = !Fails(Point::ResumeWatch, 1);
    } else if (!Sig.Pause && ResumeWatched) {
      Paused = false;
      if (!Fails(Point::ResumeTimer, ++Resumes))
        Timers.push_back(Sig.AtMs + CheckDelayMs);
    }
  }
  RunTo(S.EndMs);
  return Out;
}

// ---------------------------------------------------------------- the sweep

std::string Lines(const Timeline &T) {
  std::string Out;
  for (const std::string &E : T)
    Out += " " + E;
  return Out;
}

// Scenario: each schedule runs clean, then once for each of its injectable calls with that call failing; every run ends clean, with the entry's success and the reports and checks of the state table.
TEST(FailureSweep, BootHealthDxe_EveryCallFailedOnce) {
  Devices CleanDevices; // the clean run's calls name these handles
  SweepImage("BootHealthDxe", Scenarios(),
             [&](const Scenario &S, const CallPoint *Failed, const std::vector<CallPoint> &Clean) {
               std::optional<Failure> F;
               if (Failed != nullptr) {
                 F = Classify(*Failed, Clean, CleanDevices);
                 EXPECT_TRUE(F) << "a call the oracle does not know";
               }
               Boot B(S, Failed ? Failed->K : 0);
               Timeline T = B.Run();
               EXPECT_EQ(T, Expected(S, F, B.Installed.Storage.size())) << Lines(T);
               B.ExpectFiredTimersClosed();
               ExpectCleanEnd(B.Sim, Failed);
               if (Failed == nullptr)
                 CleanDevices = B.Installed;
               return InjectableCalls(B.Sim.Trace(), B.StepMarks);
             });
}

} // namespace
} // namespace fault_sweep
