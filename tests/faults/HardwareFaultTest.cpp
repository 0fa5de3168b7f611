// Boots with one hardware fault each: the boot goes on (both entries
// succeed, the check runs five seconds on), the bytes that reach the EC and
// the 8042 are the ones the waits' bounds let through, and every poll stops
// at its bound. The figures of these boots come from scripts/fault-table.sh.
#include <gtest/gtest.h>

#include <optional>

#include "support/DriverFacts.h"
#include "support/HardwareFaultScenes.h"
#include "support/SimulatorTest.h"

namespace hardware_faults {
namespace {

using driver_facts::EcDataPort;
using driver_facts::EcStatusPort;

constexpr uint64_t Delays = driver_facts::EcWaitDelays;
constexpr uint64_t WaitReads = 1 + Delays; // status reads of a wait that runs to its bound
constexpr uint64_t ReadyReport = 7;     // status reads of a report to a ready EC
constexpr uint64_t StuckReport = 1 + 6 * WaitReads; // the drain's one read, then six waits to their bound
constexpr uint64_t Reports = 2;          // code 0 at the entry, code 4 at the check
constexpr uint64_t KbcWaitBound = driver_facts::KbcWaitBound;
constexpr uint8_t RoutedGpe = 16;
constexpr uint8_t SharedGpe = 111;

struct Behaviour {
  const char *Fault;  // its Id
  bool EcTakesBytes;  // both reports' five bytes reach the EC
  bool KbcTakesBytes; // 0x60 and 0x41 reach the 8042
  uint64_t EcStatusReads;
  uint64_t EcDataReads;
  uint64_t KbcStatusReads;
  std::optional<uint64_t> PmTimerReadsPerReport; // where the timer's behaviour fixes it
  uint8_t GpeBit;
  uint64_t LpcDeviceIdReads; // 2 by EcPlatformDxe's GPE, 1 by BootHealthDxe, while unidentified 3 a report
};

void PrintTo(const Behaviour &B, std::ostream *Out) { *Out << B.Fault; }

std::vector<std::pair<uint16_t, uint8_t>> ReportBytes(std::vector<uint8_t> Codes) {
  std::vector<std::pair<uint16_t, uint8_t>> Out;
  for (uint8_t Code : Codes)
    Out.insert(Out.end(), {{EcStatusPort, 0xFF}, {EcStatusPort, 0x9E}, {EcDataPort, 0x34}, {EcDataPort, 0xFF}, {EcDataPort, Code}});
  return Out;
}

const Fault &WithId(const char *Id) {
  for (const Fault &F : Faults())
    if (std::string(F.Id) == Id)
      return F;
  throw std::invalid_argument(Id);
}

class HardwareFault : public ::testing::TestWithParam<Behaviour> {};

// Scenario: a boot of both images with one hardware fault; the boot goes on, the bytes are the ones the bounds let through, and each poll ends at its bound.
TEST_P(HardwareFault, Boot_GoesOnWithinBounds) {
  const Behaviour &E = GetParam();
  FaultBoot B = BootWith(WithId(E.Fault));
  EXPECT_TRUE(B.Violations.empty()) << testing_support::Lines(B.Violations);
  EXPECT_EQ(B.EcPlatformEntry, EFI_SUCCESS);
  EXPECT_EQ(B.BootHealthEntry, EFI_SUCCESS);
  EXPECT_EQ(B.Checks, 1u);
  EXPECT_EQ(B.EcBytes, E.EcTakesBytes ? ReportBytes({0, 4}) : ReportBytes({}));
  EXPECT_EQ(B.KbcBytes, E.KbcTakesBytes ? (decltype(B.KbcBytes){{0x64, 0x60}, {0x60, 0x41}}) : decltype(B.KbcBytes){});
  EXPECT_EQ(B.EcStatusReads, E.EcStatusReads);
  EXPECT_EQ(B.EcDataReads, E.EcDataReads);
  EXPECT_EQ(B.KbcStatusReads, E.KbcStatusReads);
  if (E.PmTimerReadsPerReport) {
    EXPECT_EQ(B.FirstReport.PmTimerReads, *E.PmTimerReadsPerReport);
    EXPECT_EQ(B.Check.PmTimerReads, *E.PmTimerReadsPerReport);
  }
  EXPECT_EQ(B.GpeBit, E.GpeBit);
  EXPECT_EQ(B.LpcDeviceIdReads, E.LpcDeviceIdReads);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HardwareFault,
    ::testing::Values(
        Behaviour{"Ready", true, true, Reports * ReadyReport, 0, 3, 0, RoutedGpe, 3},
        Behaviour{"EcStuck", true, true, Reports * StuckReport, 0, 3, std::nullopt, RoutedGpe, 3},
        // the drain reads 5001 bytes; the EC takes each byte at once
        Behaviour{"EcFloods", true, true, Reports * (WaitReads + 6), Reports * Delays, 3, std::nullopt,
                  RoutedGpe, 3},
        Behaviour{"EcAbsent", false, true, Reports * (WaitReads + 6 * WaitReads), Reports * Delays, 3,
                  std::nullopt, RoutedGpe, 3},
        // the first wait gives up: no byte is written
        Behaviour{"KbcStuck", true, false, Reports * ReadyReport, 0, KbcWaitBound, 0, RoutedGpe, 3},
        // each delay: its first read and 64 that add nothing
        Behaviour{"PmTimerDead", true, true, Reports * StuckReport, 0, 3, 6 * Delays * 65,
                  RoutedGpe, 3},
        Behaviour{"PmTimerWraps", true, true, Reports * StuckReport, 0, 3,
                  std::nullopt, RoutedGpe, 3},
        // each period: its first read and one step of 2^20 ticks
        Behaviour{"PmTimerJumpsForward", true, true, Reports * StuckReport, 0, 3,
                  6 * Delays * 6 * 2, RoutedGpe, 3},
        Behaviour{"PmTimerJumpsBack", true, true, Reports * StuckReport, 0, 3,
                  std::nullopt, RoutedGpe, 3},
        // the H table stands in; the family check reads the ID again each time
        Behaviour{"PchUnidentified", true, true, Reports * ReadyReport, 0, 3, 0, SharedGpe, 2 + Reports * 3},
        Behaviour{"PmcAbsent", true, true, Reports * ReadyReport, 0, 3, 0, SharedGpe, 3}),
    [](const ::testing::TestParamInfo<Behaviour> &Info) { return std::string(Info.param.Fault); });

} // namespace
} // namespace hardware_faults
