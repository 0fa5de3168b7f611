/*
 * Drives the simulator for the suites: starts the driver image, moves the clock, installs signals
 * and devices, and counts accesses in the trace.
 */
#include "BootHealthTest.h"

#include "support/Images.h"

namespace boot_health_test {

namespace {
int SignalInterface; // what other modules install under a signal GUID; never read
} // namespace

std::vector<std::string> HardwareAccesses(const hostfw::Trace &Trace, size_t From) {
  return testing_support::AccessTexts(
      Trace,
      [](const hostfw::TraceEntry &E) { return !(E.Kind == hostfw::TraceKind::PortRead && E.Address == PmTimerPort); },
      From);
}

// The storage count judges the first PCI node, device and function together: 0x17 with function 0
// counts, with function 4 it does not.
DevicePathBytes SataDisk() { return DevicePathBytes().PciRoot().Pci(0x17, 0x00).Sata(0).End(); }
DevicePathBytes EmmcCard() { return DevicePathBytes().PciRoot().Pci(0x1E, 0x04).Emmc(0).End(); }
DevicePathBytes DisplayPath() { return DevicePathBytes().PciRoot().Pci(0x02, 0x00).End(); }

EFI_STATUS BootHealthTest::StartDriver() { return Sim.RunImage(BootHealthImagePath, "BootHealthDxe"); }

void BootHealthTest::RunUntil(Nanoseconds At) {
  // A time already reached runs nothing; at 1 s, a call for 6 s runs the remaining 5 s.
  if (At > Sim.Clock().Now())
    Sim.RunFor(At - Sim.Clock().Now());
}

void BootHealthTest::InstallSignal(const EFI_GUID &Signal) {
  // The null handle asks for a new one, so a test can give the same signal repeatedly; one handle
  // cannot carry the same GUID twice.
  Sim.Firmware().InstallProtocol(nullptr, Signal, &SignalInterface);
}

void BootHealthTest::AddDisplayAndDisk() {
  Devices.AddDisplay(DisplayPath());
  Devices.AddBlockDevice(SataDisk());
}

size_t BootHealthTest::PortReads(uint16_t Port, size_t From) const {
  return Sim.Trace().Count(
      [Port](const hostfw::TraceEntry &E) { return E.Kind == hostfw::TraceKind::PortRead && E.Address == Port; },
      From);
}

size_t BootHealthTest::PortWrites(uint16_t Port, size_t From) const {
  return Sim.Trace().Count(
      [Port](const hostfw::TraceEntry &E) { return E.Kind == hostfw::TraceKind::PortWrite && E.Address == Port; },
      From);
}

const BootHealthProbeApi &BootHealthProbeTest::Probe() {
  // Loaded on first use and kept, so all calls in one test reach the same probe image.
  if (Api_ == nullptr)
    Api_ = &testing_support::LoadProbe<BootHealthProbeApi>(Sim, BootHealthProbePath, "BootHealthProbe");
  return *Api_;
}

} // namespace boot_health_test
