// Both images on a model of the machine of the real-firmware runs: QEMU's
// q35 under OVMF, where nothing decodes the PCH's addresses (memory there
// reads 0), the ACPI I/O block at 0x1800 is absent (its ports, the PM timer
// among them, read all ones) and timers fire only on OVMF's 10 ms tick.
#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/DeviceHandles.h"
#include "support/DriverFacts.h"
#include "support/Images.h"
#include "support/SimulatorTest.h"

namespace {

constexpr uint64_t LpcDeviceIdAddress = 0xE00F8002;
constexpr hostfw::Nanoseconds OvmfTimerTick = hostfw::Simulator::OvmfTimerTick;
constexpr size_t EcdtGpeBitOffset = 64;
constexpr uint8_t SharedGpe = 111;

class Q35Machine : public testing_support::SimulatorTest {
protected:
  void SetUp() override { Sim.ActAsOvmfQ35(); }
  size_t MemoryReadsBy(const std::string &Image) const {
    return Sim.Trace().Count([&](const hostfw::TraceEntry &E) {
      return E.Kind == hostfw::TraceKind::MmioRead && E.Image == Image;
    });
  }
  size_t DeviceIdReadsBy(const std::string &Image) const {
    return Sim.Trace().Count([&](const hostfw::TraceEntry &E) {
      return E.Kind == hostfw::TraceKind::MmioRead && E.Address == LpcDeviceIdAddress && E.Image == Image;
    });
  }
};

// Scenario: the device ID reads 0: the PCH is not identified, the GPE resolution stops before the PMC, and the ECDT carries the shared GPE.
TEST_F(Q35Machine, Ecdt_UnidentifiedPchGivesSharedGpeWithoutPmcReads) {
  hostfw::AcpiSupportDouble Acpi;
  Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Acpi.Interface());
  ASSERT_EQ(Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe"), EFI_SUCCESS);
  ASSERT_EQ(Acpi.Submissions().size(), 1u);
  EXPECT_EQ(Acpi.Submissions()[0].Table.at(EcdtGpeBitOffset), SharedGpe);
  // The support check and the family check each read the ID; nothing else of the PCH is read.
  EXPECT_EQ(DeviceIdReadsBy("EcPlatformDxe"), 2u);
  EXPECT_EQ(MemoryReadsBy("EcPlatformDxe"), 2u);
}

// Scenario: a ready EC; the start report goes out whole, and the check runs on the first timer tick after five seconds.
TEST_F(Q35Machine, Reports_StartAtOnceCheckOnTheTickAfterFiveSeconds) {
  ASSERT_EQ(Sim.RunImage(BootHealthImagePath, "BootHealthDxe"), EFI_SUCCESS);
  hostfw::Nanoseconds Started = Sim.Clock().Now();
  Sim.RunFor(hostfw::Seconds(6));
  auto Reports = Sim.Hardware().Ec.Reports();
  ASSERT_EQ(Sim.Hardware().Ec.ReportedCodes(), (std::vector<uint8_t>{0, 3, 4, 5}));
  EXPECT_LT(Reports[0].Time, Started);
  hostfw::Nanoseconds Due = Started + hostfw::Seconds(5);
  hostfw::Nanoseconds Tick = (Due + OvmfTimerTick - 1) / OvmfTimerTick * OvmfTimerTick;
  EXPECT_GE(Reports[1].Time, Tick);
  EXPECT_LT(Reports[1].Time, Tick + hostfw::Milliseconds(1));
  // Never identified, so each report's three family lookups (save, pad mask, restore) read the ID again.
  EXPECT_EQ(DeviceIdReadsBy("BootHealthDxe"), 4u * 3);
}

// Scenario: no EC at the mailbox ports and no PM timer: the start report runs every wait to its bound and the entry returns.
TEST_F(Q35Machine, Entry_AbsentEcAndDeadTimerReturnsAfterBoundedReport) {
  Sim.Hardware().Ec.SetAbsent(true);
  ASSERT_EQ(Sim.RunImage(BootHealthImagePath, "BootHealthDxe"), EFI_SUCCESS);
  auto Writes = Sim.Trace().Count([](const hostfw::TraceEntry &E) {
    return E.Kind == hostfw::TraceKind::PortWrite && (E.Address == driver_facts::EcDataPort || E.Address == driver_facts::EcStatusPort);
  });
  EXPECT_EQ(Writes, 5u);
  // No longer than the same report takes with a live timer, about 2.9 s.
  EXPECT_LT(Sim.Clock().Now(), hostfw::Milliseconds(2900));
}

} // namespace
