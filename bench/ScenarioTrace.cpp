// Writes the simulator's trace of one BootHealthDxe scene as JSON lines, for
// scripts/sim-timeline.py to draw in virtual time:
//   scenario_trace absent-ec > trace.jsonl   (a report to an absent EC, dead PM timer)
//   scenario_trace ready-ec > trace.jsonl    (a report to a ready EC, then a pause)
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include "hostfw/Simulator.h"
#include "platform/protocols/BootCheckSignal.h"
#include "support/Images.h"

namespace {

int SignalInterface;

struct Scene {
  const char *Name;
  std::function<void(hostfw::Machine &)> Hardware;
  bool Pause; // a pause signal after the entry: a second report
};

const Scene Scenes[] = {
    {"absent-ec", [](hostfw::Machine &M) { M.Ec.SetAbsent(true); M.Acpi.Timer.Dead(); }, false},
    {"ready-ec", [](hostfw::Machine &) {}, true},
};

} // namespace

int main(int Argc, char **Argv) {
  for (const Scene &S : Scenes) {
    if (Argc != 2 || std::strcmp(Argv[1], S.Name) != 0)
      continue;
    hostfw::Simulator Sim;
    Sim.Hardware().TracePmTimerReads(false); // a million a second of waiting
    S.Hardware(Sim.Hardware());
    if (Sim.RunImage(BootHealthImagePath, "BootHealthDxe") != EFI_SUCCESS)
      std::fputs("BootHealthDxe's entry failed\n", stderr);
    if (S.Pause)
      Sim.Firmware().InstallProtocol(nullptr, BootCheckPauseSignal, &SignalInterface);
    Sim.Trace().DumpJsonLines(std::cout);
    return 0;
  }
  std::fputs("usage: scenario_trace absent-ec|ready-ec\n", stderr);
  return 2;
}
