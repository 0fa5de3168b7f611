// Start of BootHealthDxe and the scheduling of its check: code 0 at once, the
// check five seconds later, the pause and resume signals through the three
// states, failing services, and the orders in which notify functions of
// different task priority levels may interrupt each other.
#include <functional>

#include "BootHealthTest.h"
#include "platform/protocols/BootCheckSignal.h"

namespace boot_health_test {
namespace {

using hostfw::Service;
using hostfw::Milliseconds;
using hostfw::TraceEntry;
using hostfw::TraceKind;

constexpr uint32_t CheckTimerType = EVT_TIMER | EVT_NOTIFY_SIGNAL;

// Reports as "code@ms", the millisecond the report began in.
using Reports = std::vector<std::string>;

Reports ReportsOf(const hostfw::EcMailboxModel &Ec) {
  Reports Out;
  for (const auto &R : Ec.Reports())
    Out.push_back(std::to_string(R.Code) + "@" + std::to_string(R.Time / Milliseconds(1)));
  return Out;
}

Reports Zero(uint64_t Ms) { return {"0@" + std::to_string(Ms)}; }
// A check that finds nothing: 3, 4, then 5.
Reports Check(uint64_t Ms) {
  std::string At = "@" + std::to_string(Ms);
  return {"3" + At, "4" + At, "5" + At};
}
Reports operator+(Reports A, const Reports &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

class BootCheck : public BootHealthTest {
protected:
  const hostfw::EventRecord *OnlyLiveCheckTimer() const {
    const hostfw::EventRecord *Found = nullptr;
    for (const hostfw::EventRecord *E : Sim.Firmware().LiveEvents())
      if (E->Type == CheckTimerType) {
        EXPECT_EQ(Found, nullptr) << "more than one check timer";
        Found = E;
      }
    return Found;
  }
};

// ---------------------------------------------------------------- start

// Scenario: the driver starts; code 0 goes out, then the check timer is created and armed, then the pause event registered.
TEST_F(BootCheck, Entry_ReportsZeroThenArmsTimerThenWatchesPause) {
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{0}));
  std::vector<testing_support::CallOf> Calls;
  for (const TraceEntry &E : Sim.Trace().Calls())
    Calls.push_back(testing_support::Summary(E));
  // CreateEvent: type, TPL, context; SetTimer: relative, in 100 ns units.
  EXPECT_EQ(Calls, (std::vector<testing_support::CallOf>{
                       {Service::CreateEvent, {EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, 0}, {}, 1},
                       {Service::SetTimer, {TimerRelative, driver_facts::BootCheckDelay}, {}, 1},
                       {Service::CreateEvent, {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, 0}, {}, 2},
                       {Service::RegisterProtocolNotify, {}, {}, 2}}));
  ASSERT_TRUE(Sim.Trace().Calls().back().Guid);
  EXPECT_TRUE(GuidEquals(*Sim.Trace().Calls().back().Guid, BootCheckPauseSignal));
  // The report is complete before any check timer exists.
  EXPECT_GT(Sim.Trace().Calls(Service::CreateEvent).front().Seq, Sim.Trace().Hardware().back().Seq);
}

// Scenario: every CreateEvent fails; the entry still reports 0 and succeeds, and nothing follows.
TEST_F(BootCheck, Entry_SucceedsWhenEveryCreateEventFails) {
  Sim.Faults().FailEvery(Service::CreateEvent, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(StartDriver(), EFI_SUCCESS);
  InstallSignal(BootCheckPauseSignal);
  RunUntil(hostfw::Seconds(30));
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{0}));
  EXPECT_EQ(Sim.Trace().CallServices(), (std::vector<Service>{Service::CreateEvent, Service::CreateEvent}));
}

// Scenario: a pause signal installed before the driver starts; the driver never sees it and checks at five seconds.
TEST_F(BootCheck, PauseBeforeStart_DoesNotPause) {
  InstallSignal(BootCheckPauseSignal);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  RunUntil(hostfw::Seconds(12));
  EXPECT_EQ(ReportsOf(Ec()), Zero(0) + Check(5000));
}

// ---------------------------------------------------------------- the state table

struct Signal {
  uint64_t AtMs;
  const EFI_GUID *Guid;
};
Signal PauseAt(uint64_t Ms) { return {Ms, &BootCheckPauseSignal}; }
Signal ResumeAt(uint64_t Ms) { return {Ms, &BootCheckResumeSignal}; }

struct ScheduleCase {
  const char *Name;
  std::vector<Signal> Signals;
  Reports Expected;
  std::function<void(hostfw::Faults &)> Faults = [](hostfw::Faults &) {};
};

void PrintTo(const ScheduleCase &C, std::ostream *Out) { *Out << C.Name; }

class BootCheckSchedule : public BootCheck, public ::testing::WithParamInterface<ScheduleCase> {};

// Scenario: no display and no storage; signals come at the given times; each check reports 3, 4, 5 at its time and each pause 0.
TEST_P(BootCheckSchedule, Signals_GiveReportsOfStateTable) {
  GetParam().Faults(Sim.Faults());
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  for (const Signal &S : GetParam().Signals) {
    RunUntil(Milliseconds(S.AtMs));
    InstallSignal(*S.Guid);
  }
  RunUntil(hostfw::Seconds(30));
  EXPECT_EQ(ReportsOf(Ec()), GetParam().Expected);
  // Each timer fires once and is closed by its own run, with or without a check.
  for (const hostfw::EventRecord *E : Sim.Firmware().AllEvents())
    if (E->Type == CheckTimerType && E->Notifications > 0) {
      EXPECT_EQ(E->Notifications, 1u);
      EXPECT_TRUE(E->Closed) << "event#" << E->Id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, BootCheckSchedule,
    ::testing::Values(
        // Watching, timer expires: the check runs.
        ScheduleCase{"NoSignals", {}, Zero(0) + Check(5000)},
        // Watching, pause: 0; Paused, timer expires: closed without a check.
        ScheduleCase{"PauseBeforeExpiry", {PauseAt(1000)}, Zero(0) + Zero(1000)},
        // Paused, resume: a new timer; the start timer checks too, as the flag is clear again.
        ScheduleCase{"PauseAndResumeBeforeExpiry", {PauseAt(1000), ResumeAt(2000)},
                     Zero(0) + Zero(1000) + Check(5000) + Check(7000)},
        ScheduleCase{"PauseAfterCheckThenResume", {PauseAt(6000), ResumeAt(8000)},
                     Zero(0) + Check(5000) + Zero(6000) + Check(13000)},
        // Watching, resume: nothing, no resume event exists yet.
        ScheduleCase{"ResumeWithoutPause", {ResumeAt(1000)}, Zero(0) + Check(5000)},
        // Paused, pause: nothing, the pause event is closed.
        ScheduleCase{"SecondPause", {PauseAt(1000), PauseAt(2000)}, Zero(0) + Zero(1000)},
        // Resumed, pause: nothing; the pending check still runs.
        ScheduleCase{"PauseAfterResume", {PauseAt(1000), ResumeAt(2000), PauseAt(3000)},
                     Zero(0) + Zero(1000) + Check(5000) + Check(7000)},
        // Resumed, resume: one more timer each.
        ScheduleCase{"TwoResumes", {PauseAt(1000), ResumeAt(6000), ResumeAt(7000)},
                     Zero(0) + Zero(1000) + Check(11000) + Check(12000)},
        // Failing services: the arming or registration they concern gives nothing, the rest goes on.
        ScheduleCase{"StartTimerNotCreated", {PauseAt(1000), ResumeAt(2000)}, Zero(0) + Zero(1000) + Check(7000),
                     [](hostfw::Faults &F) { F.FailNth(Service::CreateEvent, 1, EFI_OUT_OF_RESOURCES); }},
        ScheduleCase{"StartTimerNotArmed", {}, Zero(0),
                     [](hostfw::Faults &F) { F.FailNth(Service::SetTimer, 1, EFI_INVALID_PARAMETER); }},
        ScheduleCase{"PauseEventNotCreated", {PauseAt(1000)}, Zero(0) + Check(5000),
                     [](hostfw::Faults &F) { F.FailNth(Service::CreateEvent, 2, EFI_OUT_OF_RESOURCES); }},
        ScheduleCase{"PauseEventNotRegistered", {PauseAt(1000)}, Zero(0) + Check(5000),
                     [](hostfw::Faults &F) { F.FailNth(Service::RegisterProtocolNotify, 1, EFI_OUT_OF_RESOURCES); }},
        // Paused for the rest of the boot: later signals change nothing.
        ScheduleCase{"ResumeEventNotCreated", {PauseAt(1000), ResumeAt(2000), PauseAt(3000), ResumeAt(4000)},
                     Zero(0) + Zero(1000),
                     [](hostfw::Faults &F) { F.FailNth(Service::CreateEvent, 3, EFI_OUT_OF_RESOURCES); }},
        ScheduleCase{"ResumeTimerNotCreated", {PauseAt(1000), ResumeAt(2000), ResumeAt(3000)},
                     Zero(0) + Zero(1000) + Check(5000) + Check(8000),
                     [](hostfw::Faults &F) { F.FailNth(Service::CreateEvent, 4, EFI_OUT_OF_RESOURCES); }}),
    [](const ::testing::TestParamInfo<ScheduleCase> &Info) { return std::string(Info.param.Name); });

// Scenario: a pause then a resume; the pause event closes itself, the resume event stays registered through its runs.
TEST_F(BootCheck, PauseAndResume_EventsAsRegisteredAndClosed) {
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  InstallSignal(BootCheckPauseSignal);
  std::vector<const hostfw::EventRecord *> Events = Sim.Firmware().AllEvents();
  ASSERT_EQ(Events.size(), 3u);
  const hostfw::EventRecord &Pause = *Events[1], &Resume = *Events[2];
  EXPECT_TRUE(Pause.Closed);
  std::vector<TraceEntry> Closes = Sim.Trace().Calls(Service::CloseEvent);
  ASSERT_EQ(Closes.size(), 1u);
  EXPECT_EQ(Closes[0].Event, 2u); // closed by its own run
  EXPECT_EQ(Resume.Type, EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(Resume.NotifyTpl, TPL_CALLBACK);
  auto Registered = [&](const hostfw::EventRecord &E) -> std::optional<EFI_GUID> {
    for (const hostfw::Registration *R : Sim.Firmware().LiveRegistrations())
      if (R->Event == &E)
        return R->Protocol;
    return std::nullopt;
  };
  auto RegisteredFor = [&](const hostfw::EventRecord &E, const EFI_GUID &G) {
    return Registered(E) && GuidEquals(*Registered(E), G);
  };
  EXPECT_TRUE(RegisteredFor(Resume, BootCheckResumeSignal));
  EXPECT_FALSE(Registered(Pause));

  for (int Run = 0; Run < 2; ++Run)
    InstallSignal(BootCheckResumeSignal);
  EXPECT_FALSE(Resume.Closed);
  EXPECT_EQ(Resume.Notifications, 2u);
  EXPECT_TRUE(RegisteredFor(Resume, BootCheckResumeSignal));
  EXPECT_EQ(Sim.Trace().Calls(Service::SetTimer).size(), 3u); // the start's and one per resume
}

// ---------------------------------------------------------------- preemption

bool AtTpl(const TraceEntry &E, EFI_TPL Tpl) { return E.IsHardware() && E.Tpl == Tpl; }

// Scenario: the pause signal comes just before the check timer expires; the timer fires in the middle of the pause's report, at TPL_NOTIFY, finds the flag set and only closes itself.
TEST_F(BootCheck, CheckDuringPauseReport_RunsInsideItAndSendsNothing) {
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  const hostfw::EventRecord *Timer = OnlyLiveCheckTimer();
  ASSERT_NE(Timer, nullptr);
  RunUntil(Timer->Due - hostfw::Microseconds(10));
  size_t Mark = Sim.Trace().Mark();
  InstallSignal(BootCheckPauseSignal);

  std::vector<TraceEntry> Since = Sim.Trace().Since(Mark);
  auto IsTimerNotify = [&](const TraceEntry &E) { return E.Kind == TraceKind::Notify && E.Tpl == TPL_NOTIFY; };
  auto Notify = std::find_if(Since.begin(), Since.end(), IsTimerNotify);
  ASSERT_NE(Notify, Since.end()) << TraceText();
  auto FirstPauseAccess = std::find_if(Since.begin(), Since.end(), [](auto &E) { return AtTpl(E, TPL_CALLBACK); });
  auto LastPauseAccess = std::find_if(Since.rbegin(), Since.rend(), [](auto &E) { return AtTpl(E, TPL_CALLBACK); });
  ASSERT_NE(FirstPauseAccess, Since.end());
  EXPECT_LT(FirstPauseAccess->Seq, Notify->Seq);
  EXPECT_GT(LastPauseAccess->Seq, Notify->Seq);
  // All the check did: close its own timer.
  std::vector<TraceEntry> AtNotify;
  for (const TraceEntry &E : Since)
    if (E.Tpl == TPL_NOTIFY && E.Kind != TraceKind::Notify)
      AtNotify.push_back(E);
  ASSERT_EQ(AtNotify.size(), 1u) << TraceText();
  EXPECT_TRUE(AtNotify[0].IsCallOf(Service::CloseEvent));
  EXPECT_EQ(AtNotify[0].Event, 1u);
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(OnlyLiveCheckTimer(), nullptr);
}

// Scenario: the pause signal comes while a check is reporting at TPL_NOTIFY; the pause waits until the check has ended.
TEST_F(BootCheck, PauseDuringCheckReport_WaitsUntilCheckEnds) {
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  Sim.Hardware().AfterAccess([](const TraceEntry &E) { return AtTpl(E, TPL_NOTIFY); },
                             [&] { InstallSignal(BootCheckPauseSignal); });
  RunUntil(hostfw::Seconds(6));
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{0, 3, 4, 5, 0}));
  auto Entries = Sim.Trace().Entries();
  auto CheckClosed = std::find_if(Entries.begin(), Entries.end(), [](auto &E) {
    return E.IsCallOf(Service::CloseEvent) && E.Tpl == TPL_NOTIFY;
  });
  auto PauseNotify = std::find_if(Entries.begin(), Entries.end(), [](auto &E) {
    return E.Kind == TraceKind::Notify && E.Tpl == TPL_CALLBACK;
  });
  ASSERT_NE(CheckClosed, Entries.end());
  ASSERT_NE(PauseNotify, Entries.end());
  EXPECT_LT(CheckClosed->Seq, PauseNotify->Seq);
}

} // namespace
} // namespace boot_health_test
