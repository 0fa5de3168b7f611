// Fixture of the BootHealthDxe suites: the image loaded fresh into the
// scenario's simulator, the devices a boot may have produced, the signals
// other modules give, and the probe for calling one operation at a time.
#pragma once
#include <string>
#include <vector>

#include "hostfw/doubles/DeviceHandles.h"
#include "probes/BootHealthProbe.h"
#include "support/DriverFacts.h"
#include "support/ProbeModule.h"
#include "support/SimulatorTest.h"

namespace boot_health_test {

using hostfw::DevicePathBytes;
using hostfw::Nanoseconds;

using driver_facts::EcDataPort;
using driver_facts::EcStatusPort;
using driver_facts::PmTimerPort;
constexpr uint32_t WaitDelays = driver_facts::EcWaitDelays;

// The GPIO SMI enable register that each report masks: GPP_E, bit 15.
constexpr uint8_t PadPort = 0xAE;
constexpr uint16_t PadOffset = 0x1A8;
constexpr uint32_t PadBit = 1u << 15;

// Hardware accesses from From on, as testing_support::AccessText writes
// them; PM timer reads left out.
std::vector<std::string> HardwareAccesses(const hostfw::Trace &Trace, size_t From = 0);

// Paths of devices as their drivers install them.
DevicePathBytes SataDisk();    // PciRoot/Pci(0x17,0)/Sata/End
DevicePathBytes EmmcCard();    // PciRoot/Pci(0x1E,4)/eMMC/End
DevicePathBytes DisplayPath(); // PciRoot/Pci(0x02,0)/End

class BootHealthTest : public testing_support::SimulatorTest {
protected:
  // Loads BootHealthDxe and calls its entry at TPL_APPLICATION.
  EFI_STATUS StartDriver();
  // The boot goes on until At, counted from the start of the scenario.
  void RunUntil(Nanoseconds At);
  // Another firmware module installs a protocol under a signal GUID.
  void InstallSignal(const EFI_GUID &Signal);
  // A display and a SATA disk: a check finds both and reports nothing.
  void AddDisplayAndDisk();

  // The codes of the complete reports the EC received, in order.
  std::vector<uint8_t> Codes() const { return Sim.Hardware().Ec.ReportedCodes(); }
  size_t PortReads(uint16_t Port, size_t From = 0) const;
  size_t PortWrites(uint16_t Port, size_t From = 0) const;

  hostfw::EcMailboxModel &Ec() { return Sim.Hardware().Ec; }
  hostfw::AcpiIoBlock &Acpi() { return Sim.Hardware().Acpi; }
  hostfw::PchModel &Pch() { return Sim.Hardware().Pch; }

  hostfw::DeviceHandles Devices{Sim.Firmware()};
};

// The probe, bound to the scenario's system table, for calling the driver's
// operations one at a time.
class BootHealthProbeTest : public BootHealthTest {
protected:
  const BootHealthProbeApi &Probe();

private:
  const BootHealthProbeApi *Api_ = nullptr;
};

} // namespace boot_health_test
