// Both driver images in one simulated boot, each with its own copy of the
// chipset support and its own caches.
#include <set>

#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/DeviceHandles.h"
#include "probes/ChipsetProbe.h"
#include "support/Images.h"
#include "support/ProbeModule.h"
#include "support/SimulatorTest.h"

namespace {

constexpr uint64_t LpcDeviceIdAddress = 0xE00F8002;

class TwoImages : public testing_support::SimulatorTest {
protected:
  size_t DeviceIdReadsBy(const std::string &Image) const {
    return Sim.Trace().Count([&](const hostfw::TraceEntry &E) {
      return E.Kind == hostfw::TraceKind::MmioRead && E.Address == LpcDeviceIdAddress && E.Image == Image;
    });
  }
  // The ports each image touched.
  std::set<uint64_t> PortsOf(const std::string &Image) const {
    std::set<uint64_t> Ports;
    for (const hostfw::TraceEntry &E : Sim.Trace().Hardware())
      if (E.Image == Image && (E.Kind == hostfw::TraceKind::PortRead || E.Kind == hostfw::TraceKind::PortWrite))
        Ports.insert(E.Address);
    return Ports;
  }
};

// Scenario: EcPlatformDxe (publishing its ECDT) then BootHealthDxe start in one boot on an LP PCH, and the boot runs past the check; each image identifies the PCH for itself.
TEST_F(TwoImages, OneBoot_EachImageWithOwnChipsetCopy) {
  hostfw::DeviceHandles Devices(Sim.Firmware());
  Devices.AddDisplay(hostfw::DevicePathBytes().PciRoot().Pci(0x02, 0).End());
  hostfw::AcpiSupportDouble Acpi;
  Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Acpi.Interface());
  ASSERT_EQ(Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe"), EFI_SUCCESS);
  // The ECDT's GPE resolution identified the PCH: the support check, then the family.
  size_t EcPlatformIdReads = DeviceIdReadsBy("EcPlatformDxe");
  EXPECT_EQ(EcPlatformIdReads, 2u);
  ASSERT_EQ(Acpi.Submissions().size(), 1u);
  ASSERT_EQ(Sim.RunImage(BootHealthImagePath, "BootHealthDxe"), EFI_SUCCESS);
  Sim.RunFor(hostfw::Seconds(6));

  // Its own cache: it reads the ID itself, and only once over its two reports.
  EXPECT_EQ(DeviceIdReadsBy("BootHealthDxe"), 1u);
  EXPECT_EQ(DeviceIdReadsBy("EcPlatformDxe"), EcPlatformIdReads) << "BootHealthDxe's work read the ID for the other";
  EXPECT_EQ(Sim.Hardware().Ec.ReportedCodes(), (std::vector<uint8_t>{0, 4}));
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte(), 0x41);
  EXPECT_EQ(PortsOf("EcPlatformDxe"), (std::set<uint64_t>{0x60, 0x64}));
  EXPECT_EQ(PortsOf("BootHealthDxe"), (std::set<uint64_t>{0x257, 0x258, 0x1802, 0x1830, 0x189C}));

  // A third copy of the chipset support, loaded after both: its cache starts unknown and it reads the ID itself.
  auto *Probe = &testing_support::LoadProbe<ChipsetProbeApi>(Sim, ChipsetProbePath, "ChipsetProbe");
  EXPECT_EQ(*Probe->PchSeriesCache, PchSeriesUnknown);
  EXPECT_EQ(Probe->GetPchSeries(), PchSeriesLp);
  EXPECT_EQ(DeviceIdReadsBy("ChipsetProbe"), 1u);
}

} // namespace
