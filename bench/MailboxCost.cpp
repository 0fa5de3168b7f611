// What one boot health report costs in hardware accesses and virtual time:
// to a ready EC, per PCH family; and to an EC that never answers, with a
// live, a wrapping and a dead PM timer. Each figure comes from a fresh
// simulated boot with BootHealthDxe's host image.
#include <cstdio>
#include <functional>
#include <string>

#include "hostfw/Simulator.h"
#include "platform/protocols/BootCheckSignal.h"
#include "support/Images.h"

namespace {

using hostfw::Machine;
using hostfw::Nanoseconds;

// PortAccesses includes the PM timer reads, so Accesses() adds only the MMIO count; adding
// PmTimerReads would count them twice.
struct Cost {
  uint64_t PortAccesses = 0;
  uint64_t MmioAccesses = 0;
  uint64_t PmTimerReads = 0;
  Nanoseconds Time = 0;
  uint64_t Accesses() const { return PortAccesses + MmioAccesses; }
};

// Running totals of one simulator. The initializer in Of is positional and must follow the field
// order of Cost.
struct Snapshot {
  Cost At;
  static Snapshot Of(hostfw::Simulator &Sim) {
    Machine &M = Sim.Hardware();
    return {{M.PortAccesses(), M.MmioAccesses(), M.Acpi.Timer.Reads(), Sim.Clock().Now()}};
  }
};

// Both snapshots must come from the same simulator, Before first: the counters are unsigned and a
// swapped pair would wrap.
Cost Between(const Snapshot &Before, const Snapshot &After) {
  return {After.At.PortAccesses - Before.At.PortAccesses, After.At.MmioAccesses - Before.At.MmioAccesses,
          After.At.PmTimerReads - Before.At.PmTimerReads, After.At.Time - Before.At.Time};
}

// Only its address is used, as the interface pointer of the pause signal.
int SignalInterface;

// The driver's first report (its entry, which also identifies the PCH) and
// its second (the pause signal's), in one boot on the given scene.
std::pair<Cost, Cost> TwoReports(const std::function<void(Machine &)> &Scene) {
  hostfw::Simulator Sim;
  Sim.Hardware().TracePmTimerReads(false);
  // The scene is set before the entry runs, because the entry already sends a report, and before
  // Start, so that its setup is not counted.
  Scene(Sim.Hardware());
  Snapshot Start = Snapshot::Of(Sim);
  if (Sim.RunImage(BootHealthImagePath, "BootHealthDxe") != EFI_SUCCESS)
    std::fputs("BootHealthDxe's entry failed\n", stderr);
  Snapshot Entered = Snapshot::Of(Sim);
  // No virtual time is run between the entry and this signal, so the five-second check stays out
  // of the second figure.
  Sim.Firmware().InstallProtocol(nullptr, BootCheckPauseSignal, &SignalInterface);
  Snapshot Paused = Snapshot::Of(Sim);
  for (const std::string &V : Sim.Violations())
    std::fprintf(stderr, "violation: %s\n", V.c_str());
  return {Between(Start, Entered), Between(Entered, Paused)};
}

void ReadyEc() {
  std::puts("One report to a ready EC (hardware accesses: guard, pad mask, mailbox)");
  std::puts("  PCH family      first report (identifies the PCH)   each later report");
  struct {
    const char *Name;
    uint16_t DeviceId;
  } Families[] = {{"LP", 0x9D48}, {"H", 0xA145}, {"not identified", 0xFFFF}};
  for (auto &F : Families) {
    auto [First, Later] = TwoReports([&](Machine &M) { M.Pch.SetLpcDeviceId(F.DeviceId); });
    std::printf("  %-15s %3llu (%llu port, %llu MMIO)%17s %3llu (%llu port, %llu MMIO)\n", F.Name,
                static_cast<unsigned long long>(First.Accesses()), static_cast<unsigned long long>(First.PortAccesses),
                static_cast<unsigned long long>(First.MmioAccesses), "",
                static_cast<unsigned long long>(Later.Accesses()), static_cast<unsigned long long>(Later.PortAccesses),
                static_cast<unsigned long long>(Later.MmioAccesses));
  }
}

// The wrapping timer starts 3579545 ticks below 2^24, one second at 3.579545 MHz. A dead timer
// ends each PmTimerDelay after 65 reads: the first one, then 64 that add nothing. A wait that runs
// to its bound makes 5001 such delays, 325065 reads.
void SilentEc(const char *Title, const std::function<void(hostfw::EcMailboxModel &)> &Ec) {
  std::printf("\nOne report to %s (1 us per port access)\n", Title);
  std::puts("  PM timer                                PM timer reads   other port accesses   virtual time");
  struct {
    const char *Name;
    std::function<void(hostfw::PmTimer &)> Timer;
  } Timers[] = {
      {"live (32-bit)", [](hostfw::PmTimer &T) { T.Live(); }},
      {"wrapping (24-bit, wraps 1 s in)", [](hostfw::PmTimer &T) { T.Live(0x1000000 - 3579545, 24); }},
      {"dead (reads 0xFFFFFFFF)", [](hostfw::PmTimer &T) { T.Dead(); }},
  };
  for (auto &T : Timers) {
    // Only the entry's report is kept; the pause's report runs too and is dropped.
    Cost C = TwoReports([&](Machine &M) {
               Ec(M.Ec);
               T.Timer(M.Acpi.Timer);
             }).first;
    // Timer reads are taken out of the port total so that the two columns do not overlap.
    std::printf("  %-38s %15llu %21llu %12.3f s\n", T.Name, static_cast<unsigned long long>(C.PmTimerReads),
                static_cast<unsigned long long>(C.PortAccesses - C.PmTimerReads), static_cast<double>(C.Time) / 1e9);
  }
}

} // namespace

int main() {
  ReadyEc();
  // 0xFF has both status bits set, 0x01 for the drain and 0x02 for the waits, so seven loops run
  // out.
  SilentEc("an absent EC (both ports read 0xFF: the drain and all six waits run to their bounds)",
           [](hostfw::EcMailboxModel &Ec) { Ec.SetAbsent(true); });
  SilentEc("an EC stuck with its input buffer full (the six waits run to their bounds)",
           [](hostfw::EcMailboxModel &Ec) { Ec.SetStuck(true); });
  return 0;
}
