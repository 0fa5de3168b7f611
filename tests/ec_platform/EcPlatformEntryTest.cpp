// EcPlatformDxe's entry: service binding, the platform protocols, the
// order of its steps and the 8042 command byte with its bounded waits.
#include "platform/protocols/PlatformControl.h"
#include "platform/protocols/PlatformData.h"
#include "support/Images.h"
#include "support/SimulatorTest.h"

using testing_support::PortTraffic;
using testing_support::SimulatorTest;

namespace {

constexpr uint32_t KbcWaitBound = 100000;

class EcPlatformEntryTest : public SimulatorTest {
protected:
  EFI_STATUS RunEntry() { return Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe"); }
  std::vector<std::string> KbcTraffic() { return PortTraffic(Sim.Trace(), {0x60, 0x64}); }
  size_t KbcStatusReads() {
    return Sim.Trace().Count([](const hostfw::TraceEntry &E) {
      return E.Kind == hostfw::TraceKind::PortRead && E.Address == 0x64;
    });
  }
};

// Scenario: a ready 8042; two bytes reach it, each wait reads the status once.
TEST_F(EcPlatformEntryTest, Kbc_WritesCommandByteWithOneReadPerWait) {
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KbcTraffic(), (std::vector<std::string>{"in 0x64", "out 0x64=0x60", "in 0x64",
                                                    "out 0x60=0x41", "in 0x64"}));
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte(), 0x41);
  EXPECT_EQ(Sim.Hardware().Kbc.Overruns(), 0u);
}

struct KbcDelayCase {
  unsigned TakeDelay;        // status reads with input-buffer-full set after each byte
  size_t ExpectedReads;      // status reads of the whole sequence
  bool CommandByteWritten;
};

void PrintTo(const KbcDelayCase &C, std::ostream *Out) { *Out << "take delay " << C.TakeDelay; }

class KbcDelayTest : public EcPlatformEntryTest, public ::testing::WithParamInterface<KbcDelayCase> {};

// Scenario: the controller takes each byte after a delay; the waits poll until it does, within the bound.
TEST_P(KbcDelayTest, Kbc_PollsUntilTakenWithinBound) {
  Sim.Hardware().Kbc.SetTakeDelay(GetParam().TakeDelay);
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KbcStatusReads(), GetParam().ExpectedReads);
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte() == 0x41, GetParam().CommandByteWritten);
  EXPECT_EQ(Sim.Hardware().Kbc.Overruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, KbcDelayTest,
    ::testing::Values(KbcDelayCase{1, 1 + 2 + 2, true}, KbcDelayCase{7, 1 + 8 + 8, true},
                      // the last read within the bound finds the buffer empty
                      KbcDelayCase{KbcWaitBound - 1, 1 + KbcWaitBound + KbcWaitBound, true},
                      // the bound runs out after the command: the data byte is not written
                      KbcDelayCase{KbcWaitBound, 1 + KbcWaitBound, false}),
    [](const ::testing::TestParamInfo<KbcDelayCase> &Info) {
      return "TakenAfter" + std::to_string(Info.param.TakeDelay) + "Reads";
    });

// Scenario: an 8042 that never takes a byte; the entry gives up after one bounded wait and writes nothing.
TEST_F(EcPlatformEntryTest, Kbc_StuckControllerGetsNoByteAndEntryReturns) {
  Sim.Hardware().Kbc.SetStuck(true);
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KbcStatusReads(), KbcWaitBound);
  EXPECT_TRUE(Sim.Hardware().Kbc.Received().empty());
  std::printf("stuck 8042: %zu status reads, %.1f ms of virtual time\n", KbcStatusReads(),
              static_cast<double>(Sim.Clock().Now()) / 1e6);
}

// Scenario: both platform protocols installed; the entry locates them first, in order, then writes the 8042.
TEST_F(EcPlatformEntryTest, Entry_LocatesPlatformProtocolsThenWrites8042Last) {
  PLATFORM_DATA_PROTOCOL Data{};
  PLATFORM_CONTROL_PROTOCOL Control{};
  Sim.Firmware().InstallProtocol(nullptr, PlatformDataProtocolGuid, &Data);
  Sim.Firmware().InstallProtocol(nullptr, PlatformControlProtocolGuid, &Control);
  size_t Start = Sim.Trace().Mark();
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);

  auto Calls = Sim.Trace().Calls({}, Start);
  ASSERT_GE(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Name, "LocateProtocol");
  EXPECT_NE(Calls[0].Detail.find("PlatformDataProtocol"), std::string::npos);
  EXPECT_EQ(Calls[1].Name, "LocateProtocol");
  EXPECT_NE(Calls[1].Detail.find("PlatformControlProtocol"), std::string::npos);
  // Nothing follows the last 8042 status read.
  const auto &All = Sim.Trace().Entries();
  EXPECT_EQ(All.back().Kind, hostfw::TraceKind::PortRead);
  EXPECT_EQ(All.back().Address, 0x64u);
  EXPECT_EQ(All.back().Tpl, TPL_APPLICATION);
}

// Scenario: neither platform protocol exists; nothing is called through a null interface.
TEST_F(EcPlatformEntryTest, Entry_WithoutPlatformProtocolsCallsNothingThroughNull) {
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(Sim.Trace().Calls("LocateProtocol").size(), 2u);
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte(), 0x41);
}

// A second system table whose boot services record that they were used.
bool SecondTableUsed = false;
EFI_STATUS EFIAPI SecondLocateProtocol(EFI_GUID *, VOID *, VOID **Interface) {
  SecondTableUsed = true;
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

// Scenario: the entry is called again with another system table; the first binding stays in place.
TEST_F(EcPlatformEntryTest, BindServices_SecondCallChangesNothing) {
  hostfw::Image &Image = Sim.LoadImage(EcPlatformImagePath, "EcPlatformDxe");
  ASSERT_EQ(Sim.StartImage(Image), EFI_SUCCESS);

  EFI_BOOT_SERVICES OtherServices = *Sim.Firmware().BootServices();
  OtherServices.LocateProtocol = SecondLocateProtocol;
  EFI_SYSTEM_TABLE OtherTable = *Sim.Firmware().SystemTable();
  OtherTable.BootServices = &OtherServices;
  SecondTableUsed = false;
  size_t Mark = Sim.Trace().Mark();
  auto Entry = reinterpret_cast<hostfw::ImageEntryPoint>(Image.Symbol("ImageEntry"));
  EXPECT_EQ(Entry(Image.Handle(), &OtherTable), EFI_SUCCESS);
  EXPECT_FALSE(SecondTableUsed);
  EXPECT_EQ(Sim.Trace().Calls("LocateProtocol", Mark).size(), 2u); // through the first table
}

} // namespace
