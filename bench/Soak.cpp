// The soak: the drivers' repeated work in one boot of the simulator, and the
// image's resources after the first round against those after the last. A
// notify function that leaks one pool block, leaves one event open or
// registers its key once more per round shows here as a growing figure long
// before a real boot runs out of anything.
//   soak                 all three soaks at the default rounds
//   soak keys=N pairs=N acpi=N
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostfw/Simulator.h"
#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/SimplePointerDouble.h"
#include "hostfw/doubles/SmmControl2Double.h"
#include "hostfw/doubles/TextInputExDouble.h"
#include "platform/protocols/AcpiSupport.h"
#include "platform/protocols/BootCheckSignal.h"
#include "platform/protocols/SimplePointer.h"
#include "platform/protocols/SimpleTextInputEx.h"
#include "platform/protocols/SmmControl2.h"
#include "support/DriverFacts.h"
#include "support/Images.h"

namespace {

using driver_facts::HotkeyScanCode;
using driver_facts::HotkeySmiCommand;
using driver_facts::HotkeySmiData;
using hostfw::Milliseconds;
using hostfw::Nanoseconds;

// A resume arms the five-second check; a round waits a little longer.
constexpr Nanoseconds ResumeRound = Milliseconds(6000);
// The codes of one check that finds neither a display nor storage.
const std::vector<uint8_t> NothingFoundCodes = {3, 4, 5};

// What an image holds in the firmware at one moment.
struct Resources {
  size_t PoolBytes = 0;
  size_t PoolBlocks = 0;
  size_t Events = 0;
  size_t Notifications = 0; // live protocol-notify registrations
  size_t KeyRegistrations = 0;
  bool operator==(const Resources &) const = default;
};

Resources ResourcesOf(hostfw::Simulator &Sim, const std::string &Image, size_t KeyRegistrations) {
  Resources R;
  for (const auto &[Address, Block] : Sim.Firmware().PoolBlocks())
    if (Block.Owner == Image) {
      R.PoolBytes += Block.Size;
      ++R.PoolBlocks;
    }
  for (const hostfw::EventRecord *E : Sim.Firmware().LiveEvents())
    R.Events += E->Owner == Image;
  for (const hostfw::Registration *Reg : Sim.Firmware().LiveRegistrations())
    R.Notifications += Reg->Event->Owner == Image;
  R.KeyRegistrations = KeyRegistrations;
  return R;
}

std::string Text(const Resources &R) {
  char Line[96];
  std::snprintf(Line, sizeof Line, "pool %zu B in %zu, events %zu, notifications %zu, keys %zu", R.PoolBytes,
                R.PoolBlocks, R.Events, R.Notifications, R.KeyRegistrations);
  return Line;
}

struct Outcome {
  const char *Name;
  unsigned Rounds;
  Resources First;
  Resources Last;
  bool InOrder;
  Nanoseconds VirtualTime;
  size_t TraceEntries;
};

// The outcome with the figures after the last round.
Outcome Finished(Outcome O, hostfw::Simulator &Sim, const std::string &Image, size_t KeyRegistrations) {
  O.Last = ResourcesOf(Sim, Image, KeyRegistrations);
  O.VirtualTime = Sim.Clock().Now();
  O.TraceEntries = Sim.Trace().Entries().size();
  return O;
}

bool Report(const Outcome &O) {
  const bool Steady = O.First == O.Last;
  std::printf("%-30s %7u  %-58s %-58s %-6s %-8s %9.1f s %9zu\n", O.Name, O.Rounds, Text(O.First).c_str(),
              Text(O.Last).c_str(), Steady ? "same" : "GROWN", O.InOrder ? "yes" : "NO",
              static_cast<double>(O.VirtualTime) / 1e9, O.TraceEntries);
  return Steady && O.InOrder;
}

// The hotkey: each matching keystroke raises exactly one SMI 0xA5 with data 1.
Outcome SoakKeystrokes(unsigned Rounds) {
  hostfw::Simulator Sim;
  hostfw::SmmControl2Double Smm;
  hostfw::TextInputExDouble Keyboard;
  hostfw::SimplePointerDouble Pointer;
  Sim.Firmware().InstallProtocol(nullptr, EFI_SMM_CONTROL2_PROTOCOL_GUID, Smm.Interface());
  EFI_HANDLE Console = Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_POINTER_PROTOCOL_GUID, Pointer.Interface());
  Sim.Firmware().InstallProtocol(Console, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, Keyboard.Interface());
  Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe");

  Outcome O{"EcPlatformDxe keystrokes", Rounds, {}, {}, true, 0, 0};
  for (unsigned Round = 1; Round <= Rounds; ++Round) {
    for (EFI_STATUS Status : Keyboard.PressScanCode(HotkeyScanCode))
      O.InOrder = O.InOrder && Status == EFI_SUCCESS;
    O.InOrder = O.InOrder && Smm.Triggers().size() == Round && Smm.Triggers().back().Command == HotkeySmiCommand &&
                Smm.Triggers().back().Data == HotkeySmiData;
    if (Round == 1)
      O.First = ResourcesOf(Sim, "EcPlatformDxe", Keyboard.Notifications().size());
  }
  return Finished(O, Sim, "EcPlatformDxe", Keyboard.Notifications().size());
}

// The ACPI support service installed before the entry, then again and
// again: the first later installation submits the ECDT once more under the
// first submission's handle and closes the notification; the rest cause
// nothing, so the table set never holds a second ECDT.
Outcome SoakAcpiInstallations(unsigned Rounds) {
  hostfw::Simulator Sim;
  std::vector<std::unique_ptr<hostfw::AcpiSupportDouble>> Services;
  Services.push_back(std::make_unique<hostfw::AcpiSupportDouble>());
  Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Services.back()->Interface());
  Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe");

  Outcome O{"EcPlatformDxe ACPI installations", Rounds, {}, {}, true, 0, 0};
  for (unsigned Round = 1; Round <= Rounds; ++Round) {
    Services.push_back(std::make_unique<hostfw::AcpiSupportDouble>());
    Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Services.back()->Interface());
    const auto &First = Services.front()->Submissions();
    size_t Later = 0;
    for (size_t I = 1; I < Services.size(); ++I)
      Later += Services[I]->Submissions().size();
    // Both submissions go to the first instance, the one LocateProtocol finds.
    O.InOrder = O.InOrder && Later == 0 && First.size() == 2 && First[0].HandleIn == 0 &&
                First[1].HandleIn == First[0].HandleOut;
    if (Round == 1)
      O.First = ResourcesOf(Sim, "EcPlatformDxe", 0);
  }
  return Finished(O, Sim, "EcPlatformDxe", 0);
}

int SignalInterface;

// The boot check paused once, then pause and resume signals in pairs: a
// pause after the first changes nothing, each resume arms one more
// five-second check, which reports 3, 4 and 5 on a machine with neither a
// display nor storage.
Outcome SoakPauseAndResume(unsigned Rounds) {
  hostfw::Simulator Sim;
  Sim.Hardware().TracePmTimerReads(false); // a million a second of waiting
  Sim.RunImage(BootHealthImagePath, "BootHealthDxe");
  // The first pause, and the start timer expiring while paused.
  Sim.RunFor(Milliseconds(1000));
  Sim.Firmware().InstallProtocol(nullptr, BootCheckPauseSignal, &SignalInterface);
  Sim.RunFor(ResumeRound);
  std::vector<uint8_t> Expected = {0, 0}; // the start's report, then the pause's

  Outcome O{"BootHealthDxe pause and resume", Rounds, {}, {}, true, 0, 0};
  for (unsigned Round = 1; Round <= Rounds; ++Round) {
    Sim.Firmware().InstallProtocol(nullptr, BootCheckPauseSignal, &SignalInterface);
    Sim.Firmware().InstallProtocol(nullptr, BootCheckResumeSignal, &SignalInterface);
    Sim.RunFor(ResumeRound);
    Expected.insert(Expected.end(), NothingFoundCodes.begin(), NothingFoundCodes.end());
    O.InOrder = O.InOrder && Sim.Hardware().Ec.ReportedCodes() == Expected;
    if (Round == 1)
      O.First = ResourcesOf(Sim, "BootHealthDxe", 0);
  }
  return Finished(O, Sim, "BootHealthDxe", 0);
}

} // namespace

int main(int Argc, char **Argv) {
  unsigned Keys = 10000, Pairs = 1000, Acpi = 1000;
  for (int I = 1; I < Argc; ++I) {
    const char *Value = std::strchr(Argv[I], '=');
    const std::string Name(Argv[I], Value ? static_cast<size_t>(Value - Argv[I]) : 0);
    unsigned *Rounds = Name == "keys" ? &Keys : Name == "pairs" ? &Pairs : Name == "acpi" ? &Acpi : nullptr;
    char *End = nullptr;
    const unsigned long N = Rounds ? std::strtoul(Value + 1, &End, 10) : 0;
    if (Rounds == nullptr || End == Value + 1 || *End != 0 || N == 0 || N > 1000000) {
      std::fprintf(stderr, "soak: %s is not one of keys=N pairs=N acpi=N (N from 1 to 1000000)\n", Argv[I]);
      return 2;
    }
    *Rounds = static_cast<unsigned>(N);
  }
  std::printf("%-30s %7s  %-58s %-58s %-6s %-8s %11s %9s\n", "soak", "rounds", "after the first round",
              "after the last round", "steady", "in order", "virtual", "trace");
  bool Good = Report(SoakKeystrokes(Keys));
  Good = Report(SoakAcpiInstallations(Acpi)) && Good;
  Good = Report(SoakPauseAndResume(Pairs)) && Good;
  return Good ? 0 : 1;
}
