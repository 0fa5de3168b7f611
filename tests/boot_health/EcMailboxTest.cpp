// One report through the EC mailbox: its exact hardware accesses, the drain
// of pending output, and the bounded waits on an EC that is slow, stuck,
// flooding or absent.
#include "BootHealthTest.h"

namespace boot_health_test {
namespace {

using Accesses = std::vector<std::string>;

// ---------------------------------------------------------------- exact accesses

const Accesses LpGroupSmiEnables = {"0xFDAF01A0", "0xFDAF01A4", "0xFDAE01A0", "0xFDAE01A4", "0xFDAE01A8"};
const Accesses HGroupSmiEnables = {"0xFDAF01A0", "0xFDAF01A4", "0xFDAE01A0", "0xFDAE01A4", "0xFDAE01A8",
                                   "0xFDAE01AC", "0xFDAE01B0", "0xFDAE01B4", "0xFDAC01A0"};
const std::string DeviceIdRead = "rd16 0xE00F8002";
// Each I/O trap register and the copy that the restore writes after it.
const std::pair<std::string, std::string> TrapRegisters[] = {
    {"0xFD891E80", "0xFDEF2750"}, {"0xFD891E88", "0xFDEF2758"}, {"0xFD891E90", "0xFDEF2760"}, {"0xFD891E98", "0xFDEF2768"}};

// One report of code 0 to a ready EC on a scene whose registers all read 0.
// DeviceIdReads: where the report reads the LPC device ID ("save", "mask",
// "restore": every family lookup while the PCH is not identified).
Accesses ExpectedReport(const Accesses &Groups, const std::vector<std::string> &DeviceIdReads) {
  auto ReadsId = [&](const char *At) {
    return std::find(DeviceIdReads.begin(), DeviceIdReads.end(), At) != DeviceIdReads.end();
  };
  Accesses A;
  if (ReadsId("save"))
    A.push_back(DeviceIdRead);
  A.insert(A.end(), {"in16 0x1802", "in32 0x1830"});
  for (auto [Trap, Copy] : TrapRegisters)
    A.push_back("rd32 " + Trap);
  A.push_back("in32 0x189C");
  for (const std::string &G : Groups)
    A.push_back("rd32 " + G);
  if (ReadsId("mask"))
    A.push_back(DeviceIdRead);
  A.insert(A.end(), {"rd32 0xFDAE01A8", "wr32 0xFDAE01A8=0x0", // the pad's SMI off
                     "in8 0x258",                              // drain: nothing pending
                     "in8 0x258", "out8 0x258=0xFF", "in8 0x258", "out8 0x258=0x9E", "in8 0x258",
                     "out8 0x257=0x34", "in8 0x258", "out8 0x257=0xFF", "in8 0x258", "out8 0x257=0x0",
                     "in8 0x258"});
  if (ReadsId("restore"))
    A.push_back(DeviceIdRead);
  A.insert(A.end(), {"out16 0x1802=0x0", "in32 0x1830", "out32 0x1830=0x0"});
  for (auto [Trap, Copy] : TrapRegisters) {
    A.push_back("rd32 " + Trap);
    A.push_back("wr32 " + Trap + "=0x0");
    A.push_back("wr32 " + Copy + "=0x0");
  }
  A.push_back("out32 0x189C=0x0");
  for (const std::string &G : Groups)
    A.push_back("wr32 " + G + "=0x0");
  return A;
}

struct FamilyCase {
  const char *Name;
  uint16_t DeviceId;
  const Accesses *Groups;
  std::vector<std::string> DeviceIdReads;
};

void PrintTo(const FamilyCase &C, std::ostream *Out) { *Out << C.Name; }

class ReportAccesses : public BootHealthTest, public ::testing::WithParamInterface<FamilyCase> {};

// Scenario: a ready EC; the entry's report makes exactly the guard's, the pad's and the mailbox's accesses, in order.
TEST_P(ReportAccesses, ReadyEc_ExactHardwareAccessesInOrder) {
  Pch().SetLpcDeviceId(GetParam().DeviceId);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  Accesses Actual = HardwareAccesses(Sim.Trace());
  EXPECT_EQ(Actual, ExpectedReport(*GetParam().Groups, GetParam().DeviceIdReads));
  EXPECT_EQ(Sim.Hardware().Acpi.Timer.Reads(), 0u); // the EC was ready at every poll: no delay
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{0}));
  RecordProperty("HardwareAccessesOfFirstReport", static_cast<int>(Actual.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReportAccesses,
    ::testing::Values(FamilyCase{"Lp", 0x9D48, &LpGroupSmiEnables, {"save"}},
                      FamilyCase{"H", 0xA145, &HGroupSmiEnables, {"save"}},
                      // not identified: the H table, and every family lookup reads the ID again
                      FamilyCase{"Unidentified", 0xA14C, &HGroupSmiEnables, {"save", "mask", "restore"}}),
    [](const ::testing::TestParamInfo<FamilyCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- drain

struct DrainCase {
  const char *Name;
  size_t Pending; // bytes the EC holds for the host before the report
  bool Flood;     // the output buffer never empties
  uint64_t DataReads;
  size_t Left;
};

void PrintTo(const DrainCase &C, std::ostream *Out) { *Out << C.Name; }

class EcMailboxDrain : public BootHealthTest, public ::testing::WithParamInterface<DrainCase> {};

// Scenario: the EC holds bytes for the host; they are read and discarded, up to 5001, before the first byte goes out.
TEST_P(EcMailboxDrain, PendingOutput_DrainedBeforeFirstByteUpToBound) {
  Sim.Hardware().TracePmTimerReads(false);
  Ec().QueueOutput(std::vector<uint8_t>(GetParam().Pending, 0x5A));
  Ec().SetFlood(GetParam().Flood);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);

  EXPECT_EQ(Ec().DataReads(), GetParam().DataReads);
  EXPECT_EQ(Ec().PendingOutput(), GetParam().Left);
  auto Traffic = testing_support::PortTraffic(Sim.Trace(), {EcDataPort, EcStatusPort});
  auto FirstWrite = std::find_if(Traffic.begin(), Traffic.end(), [](auto &T) { return T.starts_with("out"); });
  EXPECT_EQ(std::count(Traffic.begin(), FirstWrite, "in8 0x257"), GetParam().DataReads) << "the drain's reads";
  EXPECT_EQ(std::count(FirstWrite, Traffic.end(), "in8 0x257"), 0) << "a data read after the first write";
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{0}));
}

INSTANTIATE_TEST_SUITE_P(Bytes, EcMailboxDrain,
                         ::testing::Values(DrainCase{"None", 0, false, 0, 0}, DrainCase{"One", 1, false, 1, 0},
                                           DrainCase{"Three", 3, false, 3, 0},
                                           DrainCase{"AtBound", WaitDelays, false, WaitDelays, 0},
                                           DrainCase{"BeyondBound", WaitDelays + 1, false, WaitDelays, 1},
                                           DrainCase{"Flood", 0, true, WaitDelays, 0}),
                         [](const ::testing::TestParamInfo<DrainCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- waits

class EcMailboxFault : public BootHealthTest {};

std::vector<hostfw::EcMailboxModel::Byte> ReportBytes(uint8_t Code) {
  return {{EcStatusPort, 0xFF, 0}, {EcStatusPort, 0x9E, 0}, {EcDataPort, 0x34, 0}, {EcDataPort, 0xFF, 0},
          {EcDataPort, Code, 0}};
}

std::vector<std::pair<uint16_t, uint8_t>> PortsAndValues(const std::vector<hostfw::EcMailboxModel::Byte> &Bytes) {
  std::vector<std::pair<uint16_t, uint8_t>> Out;
  for (const auto &B : Bytes)
    Out.push_back({B.Port, B.Value});
  return Out;
}

// Scenario: the EC never clears its input buffer; each of the six waits gives up after 5001 delays and the bytes go out anyway.
TEST_F(EcMailboxFault, StuckInputBuffer_EachWaitGivesUpAndBytesAreWritten) {
  Sim.Hardware().TracePmTimerReads(false);
  Ec().SetStuck(true);
  EXPECT_EQ(StartDriver(), EFI_SUCCESS);

  // the drain's one read, then per wait its first read and one after each delay
  EXPECT_EQ(Ec().StatusReads(), 1 + 6 * (1 + WaitDelays));
  EXPECT_EQ(PortsAndValues(Ec().Received()), PortsAndValues(ReportBytes(0)));
  EXPECT_EQ(Ec().DataReads(), 0u);
}

// Scenario: no EC answers (both ports read 0xFF); the drain and every wait run to their bounds, the entry returns and the check still runs.
TEST_F(EcMailboxFault, AbsentEc_EveryWaitRunsToBoundAndBootGoesOn) {
  Sim.Hardware().TracePmTimerReads(false);
  Ec().SetAbsent(true);
  EXPECT_EQ(StartDriver(), EFI_SUCCESS);
  const size_t ReportStatusReads = (1 + WaitDelays) + 6 * (1 + WaitDelays);
  EXPECT_EQ(PortReads(EcStatusPort), ReportStatusReads);
  EXPECT_EQ(PortReads(EcDataPort), WaitDelays);
  EXPECT_EQ(PortWrites(EcStatusPort), 2u);
  EXPECT_EQ(PortWrites(EcDataPort), 3u);

  // Nothing found five seconds after the arming: codes 3, 4 and 5, each as long a report.
  RunUntil(hostfw::Seconds(20));
  EXPECT_EQ(Sim.Trace().Calls(hostfw::Service::LocateHandleBuffer).size(), 2u);
  EXPECT_EQ(PortReads(EcStatusPort), 4 * ReportStatusReads);
  EXPECT_EQ(PortWrites(EcDataPort), 4 * 3u);
}

struct LatencyCase {
  const char *Name;
  unsigned StatusReads;     // the EC takes each byte after this many status reads...
  Nanoseconds Time;         // ...or after this long
  size_t ExpectedStatusReads;
};

void PrintTo(const LatencyCase &C, std::ostream *Out) { *Out << C.Name; }

class EcMailboxLatency : public BootHealthTest, public ::testing::WithParamInterface<LatencyCase> {};

// Scenario: the EC takes each byte after a while; no byte is written before it has taken the previous one.
TEST_P(EcMailboxLatency, SlowEc_NoByteWrittenWhileInputFull) {
  Ec().SetInputLatencyReads(GetParam().StatusReads);
  Ec().SetInputLatency(GetParam().Time);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EXPECT_EQ(Ec().Overruns(), 0u);
  EXPECT_EQ(PortsAndValues(Ec().Received()), PortsAndValues(ReportBytes(0)));
  EXPECT_EQ(Ec().StatusReads(), GetParam().ExpectedStatusReads);
}

// Ready EC: 7 status reads. After each of the five writes the next wait reads
// the status once more per read the EC stays busy.
INSTANTIATE_TEST_SUITE_P(Latencies, EcMailboxLatency,
                         ::testing::Values(LatencyCase{"OneStatusRead", 1, 0, 7 + 5 * 1},
                                           LatencyCase{"FourStatusReads", 4, 0, 7 + 5 * 4},
                                           // one delay (at least 300 PM timer ticks, ~84 us) covers it
                                           LatencyCase{"TenMicroseconds", 0, hostfw::Microseconds(10), 7 + 5 * 1},
                                           LatencyCase{"HalfMillisecond", 0, hostfw::Microseconds(500), 7 + 5 * 6}),
                         [](const ::testing::TestParamInfo<LatencyCase> &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace boot_health_test
