/*
 * Builds the list of hardware faults and boots the two driver images on a fresh simulator with one
 * of them applied. BootWith sets up the ready hardware, lets the fault's scene change it, and only
 * then takes the first snapshot, so that setup is not counted. The two entries and the later check
 * run between snapshots, and the difference of neighbouring snapshots is the cost of each part.
 * What the drivers sent and read is then gathered from the hardware models and the trace into the
 * returned FaultBoot.
 */
#include "support/HardwareFaultScenes.h"

#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/DeviceHandles.h"
#include "platform/protocols/AcpiSupport.h"
#include "platform/protocols/GraphicsOutput.h"
#include "support/DriverFacts.h"
#include "support/Images.h"

namespace hardware_faults {

namespace {

constexpr uint64_t LpcDeviceId = 0xE00F8002;
constexpr uint64_t PwrmBase = 0xE00FA048;
constexpr uint32_t GpioCfgGppeOnDw0 = 0x004; // GPE 16 for the EC's pad
// In the ACPI layout of the ECDT, a 36-byte header, two 12-byte register addresses and a 4-byte
// UID come first: 36 + 24 + 4 = 64.
constexpr size_t EcdtGpeBitOffset = 64;

// Running totals at one moment; costs come from differences, so no counter has to be reset. Of
// fills the fields by position, so their order here must match its list.
struct Snapshot {
  uint64_t Port, Mmio, Timer;
  hostfw::Nanoseconds Time;
  static Snapshot Of(hostfw::Simulator &Sim) {
    hostfw::Machine &M = Sim.Hardware();
    return {M.PortAccesses(), M.MmioAccesses(), M.Acpi.Timer.Reads(), Sim.Clock().Now()};
  }
};

// A must be the earlier snapshot: the counts are unsigned and would wrap round if the two were
// swapped.
Cost Between(const Snapshot &A, const Snapshot &B) {
  return {B.Port - A.Port, B.Mmio - A.Mmio, B.Timer - A.Timer, B.Time - A.Time};
}

// Counts entries whose address is exactly this one, so a wider read that starts at a lower address
// and covers the register is not included.
uint64_t ReadsAt(const hostfw::Trace &Trace, hostfw::TraceKind Kind, uint64_t Address) {
  return Trace.Count([=](const hostfw::TraceEntry &E) { return E.Kind == Kind && E.Address == Address; });
}

void Stuck(hostfw::Machine &M) { M.Ec.SetStuck(true); }

// PM timer rules, for reads counted from 0. Every read a step of 2^20
// ticks: each step ends its period at once.
uint32_t JumpsForward(uint64_t Read) { return static_cast<uint32_t>(Read << 20); }

// Four ticks a read, but every eighth read 10000 ticks back: that step adds nothing.
uint32_t JumpsBack(uint64_t Read) {
  // Read 6 gives 24, read 7 gives 28 - 10000, wrapped round as an unsigned value, and read 8 gives
  // 32. The step after each jump back is therefore 10004 ticks forward.
  uint32_t Counted = static_cast<uint32_t>(4 * Read);
  return Read % 8 == 7 ? Counted - 10000 : Counted;
}

} // namespace

const std::vector<Fault> &Faults() {
  const std::string EcDelays = std::to_string(driver_facts::EcWaitDelays);
  const std::string KbcReads = std::to_string(driver_facts::KbcWaitBound);
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<Fault> All = {
      {"Ready", "none (ready hardware)", "-", [](hostfw::Machine &) {}},
      {"EcStuck", "EC never takes a byte", "each of 6 waits: " + EcDelays + " delays", Stuck},
      {"EcFloods", "EC floods its output buffer", "drain: " + EcDelays + " bytes read", [](hostfw::Machine &M) { M.Ec.SetFlood(true); }},
      {"EcAbsent", "EC absent (ports read 0xFF)", "drain and 6 waits: " + EcDelays + " each", [](hostfw::Machine &M) { M.Ec.SetAbsent(true); }},
      {"KbcStuck", "8042 never takes a byte", "first wait: " + KbcReads + " reads", [](hostfw::Machine &M) { M.Kbc.SetStuck(true); }},
      {"PmTimerDead", "PM timer dead, EC never takes a byte", "a delay: 64 reads without a tick",
       [](hostfw::Machine &M) {
         Stuck(M);
         M.Acpi.Timer.Dead();
       }},
      {"PmTimerWraps", "PM timer wraps (24-bit, 1 s in), EC never takes a byte", "a step across the wrap adds nothing",
       [](hostfw::Machine &M) {
         Stuck(M);
         M.Acpi.Timer.Live(0x1000000 - 3579545, 24);
       }},
      {"PmTimerJumpsForward", "PM timer jumps forward 2^20 a read, EC never takes a byte", "a step of 50 or more ends a period",
       [](hostfw::Machine &M) {
         // The EC is stuck here as well, so that the driver has waits to sit out on the faulty
         // timer. JumpsForward keeps 32 bits, so its count is back at 0 after 4096 reads.
         Stuck(M);
         M.Acpi.Timer.Follow(JumpsForward);
       }},
      {"PmTimerJumpsBack", "PM timer jumps back every 8th read, EC never takes a byte", "a step back adds nothing",
       [](hostfw::Machine &M) {
         Stuck(M);
         M.Acpi.Timer.Follow(JumpsBack);
       }},
      {"PchUnidentified", "PCH device ID 0xFFFF", "device ID read at each family check",
       [](hostfw::Machine &M) { M.Pch.SetLpcDeviceId(0xFFFF); }},
      {"PmcAbsent", "PMC absent (vendor ID 0xFFFF)", "GPE unresolved: the shared GPE", [](hostfw::Machine &M) { M.Pch.RemovePmc(); }},
  };
  return All;
}

FaultBoot BootWith(const Fault &F) {
  hostfw::Simulator Sim;
  hostfw::AcpiSupportDouble Acpi;
  hostfw::DeviceHandles Devices(Sim.Firmware());
  // Leaves the many timer reads of a long wait out of the trace; their number comes from the timer
  // model's own counter, through Snapshot.
  Sim.Hardware().TracePmTimerReads(false);
  Sim.Hardware().Pch.SetGpioCfg(GpioCfgGppeOnDw0);
  Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Acpi.Interface());
  Devices.AddDisplay(hostfw::DevicePathBytes().PciRoot().Pci(0x02, 0).End());
  F.Scene(Sim.Hardware());

  FaultBoot B;
  Snapshot Start = Snapshot::Of(Sim);
  B.EcPlatformEntry = Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe");
  Snapshot EcPlatformDone = Snapshot::Of(Sim);
  B.BootHealthEntry = Sim.RunImage(BootHealthImagePath, "BootHealthDxe");
  Snapshot BootHealthDone = Snapshot::Of(Sim);
  // Marked before the run, so that the selection below leaves out what BootHealthDxe did in its
  // entry.
  size_t CheckFrom = Sim.Trace().Mark();
  // The check timer is due five seconds after the entry; the check's own
  // report may take its bounds' time too.
  Sim.RunFor(hostfw::Seconds(9));
  Snapshot End = Snapshot::Of(Sim);

  B.EcPlatform = Between(Start, EcPlatformDone);
  B.FirstReport = Between(EcPlatformDone, BootHealthDone);
  B.Check = Between(BootHealthDone, End);
  // The check's own time: from its notification to the last thing it did.
  auto Check = Sim.Trace().Select([](const hostfw::TraceEntry &E) { return E.Image == "BootHealthDxe"; }, CheckFrom);
  // Replaces the snapshot difference, which would cover the whole nine-second run with the wait
  // for the timer. The access counts keep that full span. With no entry from the image the time is
  // 0, and front() and back() are not called.
  B.Check.Time = Check.empty() ? 0 : Check.back().Time - Check.front().Time;
  const hostfw::Machine &M = Sim.Hardware();
  for (const hostfw::EcMailboxModel::Byte &Byte : M.Ec.Received())
    B.EcBytes.push_back({Byte.Port, Byte.Value});
  B.Codes = M.Ec.ReportedCodes();
  for (const hostfw::Kbc8042::Byte &Byte : M.Kbc.Received())
    B.KbcBytes.push_back({Byte.Port, Byte.Value});
  // Only the first submission is read. Without one GpeBit stays empty, which tells "no table" from
  // a GPE of 0.
  if (!Acpi.Submissions().empty())
    B.GpeBit = Acpi.Submissions().front().Table.at(EcdtGpeBitOffset);
  using hostfw::TraceKind;
  B.EcStatusReads = ReadsAt(Sim.Trace(), TraceKind::PortRead, hostfw::EcMailboxModel::CommandPort);
  B.EcDataReads = ReadsAt(Sim.Trace(), TraceKind::PortRead, hostfw::EcMailboxModel::DataPort);
  B.KbcStatusReads = ReadsAt(Sim.Trace(), TraceKind::PortRead, hostfw::Kbc8042::StatusPort);
  B.LpcDeviceIdReads = ReadsAt(Sim.Trace(), TraceKind::MmioRead, LpcDeviceId);
  B.PwrmBaseReads = ReadsAt(Sim.Trace(), TraceKind::MmioRead, PwrmBase);
  // Other handle searches use the same service, so only calls that mention the display protocol's
  // GUID count as a check.
  for (const hostfw::TraceEntry &E : Sim.Trace().Calls(hostfw::Service::LocateHandleBuffer))
    B.Checks += E.Mentions(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID) ? 1 : 0;
  B.Violations = Sim.Violations();
  return B;
}

} // namespace hardware_faults
