// The PM-timer-paced delay between two polls of the mailbox: six periods of
// at least 50 counted ticks, steps across a wrap counting nothing, and the
// bound that ends a delay on a timer that does not advance.
#include <functional>

#include "BootHealthTest.h"
#include "support/Images.h"

namespace boot_health_test {
namespace {

constexpr uint32_t TicksPerPeriod = 50;
constexpr uint32_t Periods = 6;
constexpr uint32_t StallLimit = 64; // consecutive reads that add nothing end the delay

// Reads of one delay whose every period sees Stalls reads without progress
// and then one of 50 ticks.
std::vector<uint32_t> PeriodsEachStalling(uint32_t Stalls) {
  std::vector<uint32_t> Values;
  for (uint32_t P = 0, Base = 1000; P < Periods; ++P, Base += TicksPerPeriod) {
    Values.insert(Values.end(), 1 + Stalls, Base); // the period's first read, then the stalls
    Values.push_back(Base + TicksPerPeriod);
  }
  return Values;
}

// Period 1 crosses the wrap: +15, a step across it that adds nothing, +32,
// +16; then five periods of one 50-tick step each.
std::vector<uint32_t> FirstPeriodAcrossWrap() {
  std::vector<uint32_t> Values = {0xFFFFFFF0, 0xFFFFFFFF, 0x00000010, 0x00000030, 0x00000040};
  for (uint32_t P = 1, Base = 0x40; P < Periods; ++P, Base += TicksPerPeriod)
    Values.insert(Values.end(), {Base, Base + TicksPerPeriod});
  return Values;
}

// Period 1 jumps back (adds nothing), then the timer counts on: 3 reads a period.
std::vector<uint32_t> JumpsBackEveryPeriod() {
  std::vector<uint32_t> Values;
  for (uint32_t P = 0, Base = 5000; P < Periods; ++P, Base += 1000)
    Values.insert(Values.end(), {Base, Base - 700, Base - 700 + TicksPerPeriod});
  return Values;
}

// Every read one tick on: 50 steps a period.
std::vector<uint32_t> OneTickSteps() {
  std::vector<uint32_t> Values;
  for (uint32_t P = 0, Value = 0; P < Periods; ++P) {
    Values.push_back(Value);
    for (uint32_t Step = 0; Step < TicksPerPeriod; ++Step)
      Values.push_back(++Value);
  }
  return Values;
}

struct DelayCase {
  const char *Name;
  std::function<void(hostfw::PmTimer &)> Scene;
  uint64_t ExpectedReads;
};

void PrintTo(const DelayCase &C, std::ostream *Out) { *Out << C.Name; }

class PmTimerDelay : public BootHealthProbeTest, public ::testing::WithParamInterface<DelayCase> {};

// Scenario: one delay of six periods on a timer that behaves as the case says; it reads the timer exactly as often as the periods and the bound allow.
TEST_P(PmTimerDelay, Delay_ReadsTimerAsItAdvances) {
  GetParam().Scene(Sim.Hardware().Acpi.Timer);
  Probe().PmTimerDelay(Periods);
  EXPECT_EQ(Sim.Hardware().Acpi.Timer.Reads(), GetParam().ExpectedReads);
}

INSTANTIATE_TEST_SUITE_P(
    Timers, PmTimerDelay,
    ::testing::Values(
        // each read takes 21 us, over 50 ticks: one step ends its period
        DelayCase{"SlowPoll", [](hostfw::PmTimer &T) { T.SetReadCost(hostfw::Microseconds(20)); }, 2 * Periods},
        DelayCase{"OneTickSteps", [](hostfw::PmTimer &T) { T.Script(OneTickSteps()); },
                  Periods * (1 + TicksPerPeriod)},
        DelayCase{"StepAcrossWrapAddsNothing", [](hostfw::PmTimer &T) { T.Script(FirstPeriodAcrossWrap()); },
                  5 + 2 * (Periods - 1)},
        DelayCase{"StepBackAddsNothing", [](hostfw::PmTimer &T) { T.Script(JumpsBackEveryPeriod()); }, 3 * Periods},
        // 64 reads in a row that add nothing end the whole delay: the period's first read and 64 steps
        DelayCase{"DeadTimer", [](hostfw::PmTimer &T) { T.Dead(); }, 1 + StallLimit},
        DelayCase{"DeadAtZero", [](hostfw::PmTimer &T) { T.Dead(0); }, 1 + StallLimit},
        // 63 in a row do not, and a step that adds starts the count again
        DelayCase{"StallsBelowLimitEveryPeriod",
                  [](hostfw::PmTimer &T) { T.Script(PeriodsEachStalling(StallLimit - 1)); },
                  Periods * (1 + StallLimit)},
        // the timer stops after counting 10 ticks: the delay ends 64 reads later
        DelayCase{"StopsMidPeriod", [](hostfw::PmTimer &T) { T.Script({7, 17}); }, 2 + StallLimit}),
    [](const ::testing::TestParamInfo<DelayCase> &Info) { return std::string(Info.param.Name); });

class PmTimerDelayLive : public BootHealthProbeTest, public ::testing::WithParamInterface<std::pair<uint32_t, unsigned>> {};

// Scenario: a live timer (32 bits, or 24 bits about to wrap); one delay lasts at least 300 ticks of it.
TEST_P(PmTimerDelayLive, LiveTimer_DelayLastsAtLeast300Ticks) {
  auto [Start, Bits] = GetParam();
  Sim.Hardware().Acpi.Timer.Live(Start, Bits);
  Probe(); // loading the probe takes no virtual time, but keep it out of the measurement
  hostfw::Nanoseconds Begin = Sim.Clock().Now();
  Probe().PmTimerDelay(Periods);
  EXPECT_GE(hostfw::PmTimer::TicksIn(Sim.Clock().Now() - Begin), Periods * TicksPerPeriod);
}

INSTANTIATE_TEST_SUITE_P(Timers, PmTimerDelayLive,
                         ::testing::Values(std::pair<uint32_t, unsigned>{0, 32}, std::pair<uint32_t, unsigned>{0xFFFFF0, 24},
                                           std::pair<uint32_t, unsigned>{0xFFFFFFC0, 32}),
                         [](const auto &Info) { return "Start" + hostfw::Hex(Info.param.first).substr(2) + "Bits" +
                                                       std::to_string(Info.param.second); });

// ---------------------------------------------------------------- a whole report

struct SilentReport {
  hostfw::Nanoseconds Time;
  uint64_t TimerReads;
};

// One report to an EC that never answers, in a scenario of its own.
SilentReport ReportToAbsentEc(const std::function<void(hostfw::PmTimer &)> &Timer) {
  hostfw::Simulator Sim;
  Sim.Hardware().TracePmTimerReads(false);
  Sim.Hardware().Ec.SetAbsent(true);
  Timer(Sim.Hardware().Acpi.Timer);
  EXPECT_EQ(Sim.RunImage(BootHealthImagePath, "BootHealthDxe"), EFI_SUCCESS);
  EXPECT_TRUE(Sim.Violations().empty()) << testing_support::Lines(Sim.Violations());
  return {Sim.Clock().Now(), Sim.Hardware().Acpi.Timer.Reads()};
}

// Scenario: no EC and a dead PM timer; each of the 7 x 5001 delays ends at its bound, and the report takes no longer than with a live timer.
TEST(PmTimerDeadReport, DeadTimer_SilentEcReportNoSlowerThanLiveTimer) {
  SilentReport Live = ReportToAbsentEc([](hostfw::PmTimer &T) { T.Live(); });
  SilentReport Dead = ReportToAbsentEc([](hostfw::PmTimer &T) { T.Dead(); });
  const uint64_t Delays = 7 * WaitDelays;
  EXPECT_EQ(Dead.TimerReads, Delays * (1 + StallLimit));
  EXPECT_GE(hostfw::PmTimer::TicksIn(Live.Time), Delays * Periods * TicksPerPeriod);
  EXPECT_LE(Dead.Time, Live.Time);
}

} // namespace
} // namespace boot_health_test
