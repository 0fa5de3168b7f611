// The scenario scripts of the real-firmware boots, run by the simulator's
// runner: each script as the OVMF scenario writes it, and on its trace what
// that scenario's checks assert. Then every word of the shared table: the
// runner carries it out or refuses it by name.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hostfw/script/ScriptRunner.h"
#include "platform/protocols/AcpiSupport.h"
#include "platform/protocols/BlockIo.h"
#include "platform/protocols/BootCheckSignal.h"
#include "platform/protocols/GraphicsOutput.h"
#include "platform/protocols/SimplePointer.h"
#include "platform/protocols/SimpleTextInputEx.h"
#include "platform/protocols/SmmControl2.h"
#include "scenario_script/ScenarioWords.h"
#include "support/DriverFacts.h"
#include "support/Images.h"
#include "support/SimulatorTest.h"

namespace {

using hostfw::Service;
using hostfw::TraceEntry;
using hostfw::TraceKind;

using driver_facts::BootCheckDelay;
using driver_facts::HotkeyScanCode;
using driver_facts::HotkeySmiCommand;
using driver_facts::HotkeySmiData;
constexpr uint64_t TimerRelative = 2;

hostfw::ScriptImages Images() {
  return {{"EcPlatformDxe", EcPlatformImagePath}, {"BootHealthDxe", BootHealthImagePath}};
}

// One boot: a fresh simulator on Machine and the runner of its script.
struct ScriptBoot {
  explicit ScriptBoot(hostfw::ScriptMachine Machine = {}) : Runner(Sim, Images(), Machine) {
    Sim.Hardware().TracePmTimerReads(false); // a dead EC's waits read it a million times a second
  }
  // The checks every boot passes at its end: no driver fault, no pool left with an image.
  ~ScriptBoot() {
    EXPECT_TRUE(Sim.Violations().empty()) << testing_support::Lines(Sim.Violations()) << Sim.Trace().ToString();
    EXPECT_TRUE(Sim.PoolOwnedByImages().empty()) << testing_support::Lines(Sim.PoolOwnedByImages());
  }
  hostfw::Simulator Sim;
  hostfw::ScriptRunner Runner;
};

std::vector<TraceEntry> CallsBy(const hostfw::Trace &T, Service S, const std::string &Image) {
  return T.Select([&](const TraceEntry &E) { return E.IsCallOf(S) && E.Image == Image; });
}
std::vector<TraceEntry> CallsOf(const hostfw::Trace &T, Service S, const EFI_GUID &Guid, const std::string &Image) {
  return T.Select([&](const TraceEntry &E) { return E.IsCallOf(S) && E.Image == Image && E.Mentions(Guid); });
}
std::vector<std::vector<uint64_t>> MarkValues(const hostfw::Trace &T, const std::string &Name) {
  std::vector<std::vector<uint64_t>> Out;
  for (const TraceEntry &E : T.Select([&](const TraceEntry &E) { return E.Kind == TraceKind::Mark && E.Text == Name; }))
    Out.push_back(E.Args);
  return Out;
}
template <class T> std::vector<uint64_t> Field(const std::vector<TraceEntry> &Entries, T Get) {
  std::vector<uint64_t> Out;
  for (const TraceEntry &E : Entries)
    Out.push_back(Get(E));
  return Out;
}
uint64_t StatusOf(const TraceEntry &E) { return E.Status; }
uint64_t TplOf(const TraceEntry &E) { return E.Tpl; }

// The hotkey's keystrokes: each key notification raises one SMI (command
// 0xA5, data 1, not periodic) where Raised says so, and none elsewhere.
void ExpectSmisAtKeystrokes(const hostfw::Trace &T, const std::vector<bool> &Raised) {
  std::vector<TraceEntry> Steps = T.Select([](const TraceEntry &E) {
    return (E.Kind == TraceKind::KeyNotify && E.Image == "EcPlatformDxe") || E.IsCallOf(Service::SmmTrigger);
  });
  std::vector<TraceKind> Kinds;
  for (const TraceEntry &E : Steps) {
    Kinds.push_back(E.Kind);
    if (E.Kind == TraceKind::Call) {
      EXPECT_EQ(E.Args, (std::vector<uint64_t>{HotkeySmiCommand, HotkeySmiData, 0, 0}));
    }
  }
  std::vector<TraceKind> Expected;
  for (bool Smi : Raised) {
    Expected.push_back(TraceKind::KeyNotify);
    if (Smi)
      Expected.push_back(TraceKind::Call);
  }
  EXPECT_EQ(Kinds, Expected) << "key notifications and their SMIs, keystroke by keystroke";
}

// The platform protocol calls of the entry, as the OVMF Setup checks list them.
std::vector<std::string> PlatformCalls(const hostfw::Trace &T) {
  std::vector<std::string> Out;
  for (const TraceEntry &E : T.Calls()) {
    if (E.Image != "EcPlatformDxe" || E.Service < Service::GetPlatformDataArea || E.Service > Service::SetOptionB)
      continue;
    if (E.Service == Service::PollPending)
      Out.push_back("PlatformControl.PollPending wrote " + hostfw::Hex(E.Args.at(1)));
    else
      Out.push_back(hostfw::CallText(E));
  }
  return Out;
}

std::vector<std::string> ExpectedPlatformCalls(uint8_t A, uint8_t B, std::vector<uint8_t> Polls,
                                               std::vector<uint8_t> Flags) {
  const std::string Area = "PlatformData.GetPlatformDataArea";
  std::vector<std::string> Calls = {"PlatformControl.SetOptionA(" + hostfw::Hex(A) + ")", Area,
                                    "PlatformControl.SetOptionB(" + hostfw::Hex(B) + ")", Area,
                                    "PlatformControl.Prepare"};
  for (size_t N = 0; N < 6; ++N) {
    uint8_t Written = Polls[std::min(N, Polls.size() - 1)];
    Calls.push_back("PlatformControl.PollPending wrote " + hostfw::Hex(Written));
    if (Written == 0)
      break;
  }
  const char *Names[] = {"A", "B", "C"};
  for (size_t I = 0; I < 3; ++I)
    Calls.insert(Calls.end(), {std::string("PlatformControl.GetFlag") + Names[I] + "(=> " + hostfw::Hex(Flags[I]) + ")", Area});
  return Calls;
}

// The area report after the entry: bytes 0x11..0x13 the flags (1 when the
// flag is 1), 0x8A and 0xB7 the fill with bit 0 from the options, nothing else changed.
std::vector<uint64_t> ExpectedArea(uint8_t A, uint8_t B, std::vector<uint8_t> Flags, uint8_t Fill) {
  auto Bit = [](bool Set) { return uint64_t{Set ? 1u : 0u}; };
  uint64_t Base = Fill & 0xFE;
  return {Bit(Flags[0] == 1), Bit(Flags[1] == 1), Bit(Flags[2] == 1), Base | Bit(A != 1), Base | Bit(B != 0), 0};
}

struct SetupCase {
  const char *Script;
  uint8_t A, B;
  std::vector<uint8_t> Polls, Flags;
  uint8_t Fill;
};

// Scenario: the OVMF Setup scripts: the options, the polls and the flags in order, and the area they leave.
TEST(ScriptRunner, SetupScripts_PlatformCallsAndAreaAsInOvmf) {
  const SetupCase Cases[] = {
      {"setup=0.1 poll=0 flags=1.0.1 area=0xFE platform acpi start=EcPlatformDxe area", 0, 1, {0}, {1, 0, 1}, 0xFE},
      {"setup=1.0 poll=1 flags=2.1.0 area=0x1 platform acpi start=EcPlatformDxe area", 1, 0, {1}, {2, 1, 0}, 0x01},
      {"setup=2.2 poll=5.1.0 flags=1.1.1 area=0xA4 platform acpi start=EcPlatformDxe area", 2, 2, {5, 1, 0}, {1, 1, 1}, 0xA4},
  };
  for (const SetupCase &C : Cases) {
    SCOPED_TRACE(C.Script);
    ScriptBoot Boot;
    ASSERT_EQ(Boot.Runner.Run(C.Script), "");
    const hostfw::Trace &T = Boot.Sim.Trace();
    EXPECT_EQ(PlatformCalls(T), ExpectedPlatformCalls(C.A, C.B, C.Polls, C.Flags));
    EXPECT_EQ(MarkValues(T, "area"), (std::vector<std::vector<uint64_t>>{ExpectedArea(C.A, C.B, C.Flags, C.Fill)}));
    std::vector<TraceEntry> Reads = CallsBy(T, Service::GetVariable, "EcPlatformDxe");
    ASSERT_EQ(Reads.size(), 1u);
    EXPECT_EQ(Reads[0].Status, EFI_SUCCESS);
  }
}

// Scenario: setup-size=4000 makes a Setup larger than the driver's buffer: the read fails with BUFFER_TOO_SMALL.
TEST(ScriptRunner, SetupSize_LargerVariableIsTooSmallForTheDriver) {
  ScriptBoot Boot;
  ASSERT_EQ(Boot.Runner.Run("setup-size=4000 setup=1.0 poll=0 flags=1.1.0 area=0xFF platform acpi start=EcPlatformDxe area"), "");
  std::vector<TraceEntry> Reads = CallsBy(Boot.Sim.Trace(), Service::GetVariable, "EcPlatformDxe");
  ASSERT_EQ(Reads.size(), 1u);
  EXPECT_EQ(Reads[0].Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Reads[0].Args.at(1), driver_facts::SetupBufferSize);
}

struct TraceCase {
  const char *Name;
  const char *Script;
  hostfw::ScriptMachine Machine;
  std::function<void(const hostfw::Simulator &)> Check;
};

// Scenario: the OVMF hotkey, ACPI, 8042 and boot-health scripts, each checked as its OVMF scenario checks it.
TEST(ScriptRunner, OvmfScripts_TraceAsTheOvmfChecksAssert) {
  const hostfw::ScriptMachine Q35{};
  hostfw::ScriptMachine WithDisplay{};
  WithDisplay.Display = true;
  hostfw::ScriptMachine WithBoth = WithDisplay;
  WithBoth.Sata17Disk = true;
  hostfw::ScriptMachine NoEc{};
  NoEc.EcPresent = false;

  const TraceCase Cases[] = {
      {"Dispatched.EcPlatform.HotkeyArmedAtOnce", "platform acpi smm keyboard=both start=EcPlatformDxe key key", Q35,
       [](const hostfw::Simulator &S) {
         std::vector<TraceEntry> Registered = CallsBy(S.Trace(), Service::RegisterKeyNotify, "EcPlatformDxe");
         ASSERT_EQ(Registered.size(), 1u);
         EXPECT_EQ(Registered[0].Text, "double 1");
         EXPECT_EQ(Registered[0].Args, (std::vector<uint64_t>{HotkeyScanCode, 0, 0, 0}));
         EXPECT_EQ(Registered[0].Tpl, TPL_APPLICATION) << "registered during the entry";
         EXPECT_TRUE(CallsOf(S.Trace(), Service::RegisterProtocolNotify, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
                             "EcPlatformDxe").empty());
         ExpectSmisAtKeystrokes(S.Trace(), {true, true});
         EXPECT_EQ(CallsOf(S.Trace(), Service::LocateProtocol, EFI_SMM_CONTROL2_PROTOCOL_GUID, "EcPlatformDxe").size(), 2u);
       }},
      {"EcPlatform.HotkeyArmedLate",
       "platform acpi no-pointer start=EcPlatformDxe keyboard=textin keyboard=pointer keyboard=add-textin "
       "keyboard=both key smm key",
       Q35,
       [](const hostfw::Simulator &S) {
         std::vector<TraceEntry> Registered = CallsBy(S.Trace(), Service::RegisterKeyNotify, "EcPlatformDxe");
         ASSERT_EQ(Registered.size(), 1u);
         EXPECT_EQ(Registered[0].Text, "double 2") << "the first handle with both protocols";
         EXPECT_EQ(Registered[0].Tpl, TPL_CALLBACK) << "registered from the installation's notification";
         std::vector<TraceEntry> Watches =
             CallsOf(S.Trace(), Service::RegisterProtocolNotify, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, "EcPlatformDxe");
         ASSERT_EQ(Watches.size(), 1u);
         std::vector<TraceEntry> Closed = S.Trace().Select([&](const TraceEntry &E) {
           return E.IsCallOf(Service::CloseEvent) && E.Event == Watches[0].Event;
         });
         ASSERT_EQ(Closed.size(), 1u) << "the watch is closed once the key is registered";
         EXPECT_GT(Closed[0].Seq, Registered[0].Seq);
         EXPECT_EQ(Field(CallsOf(S.Trace(), Service::LocateProtocol, EFI_SMM_CONTROL2_PROTOCOL_GUID, "EcPlatformDxe"),
                         StatusOf),
                   (std::vector<uint64_t>{EFI_NOT_FOUND, EFI_SUCCESS}));
         ExpectSmisAtKeystrokes(S.Trace(), {false, true}); // no SMM Control2 at the first
       }},
      {"EcPlatform.EcdtAtEntry", "setup=0.1 platform acpi smm start=EcPlatformDxe kbc-read", Q35,
       [](const hostfw::Simulator &S) {
         std::vector<TraceEntry> Submitted = CallsBy(S.Trace(), Service::SetAcpiTable, "EcPlatformDxe");
         ASSERT_EQ(Submitted.size(), 1u);
         EXPECT_EQ(Submitted[0].Args, (std::vector<uint64_t>{1, 1, 0x1E, 0})) << "a table, checksum, ACPI 1.0b-4.0, new";
         EXPECT_EQ(Submitted[0].Tpl, TPL_APPLICATION);
         std::vector<TraceEntry> Watches =
             CallsOf(S.Trace(), Service::RegisterProtocolNotify, EFI_ACPI_SUPPORT_PROTOCOL_GUID, "EcPlatformDxe");
         ASSERT_EQ(Watches.size(), 1u);
         EXPECT_EQ(S.Trace().Count([&](const TraceEntry &E) {
           return E.IsCallOf(Service::CloseEvent) && E.Event == Watches[0].Event;
         }), 0u) << "the ACPI support watch stays open after the entry's publication";
         EXPECT_EQ(MarkValues(S.Trace(), "kbc-read"), (std::vector<std::vector<uint64_t>>{{0x41}}));
       }},
      {"EcPlatform.EcdtAfterEntry", "platform start=EcPlatformDxe acpi acpi", Q35,
       [](const hostfw::Simulator &S) {
         EXPECT_EQ(Field(CallsOf(S.Trace(), Service::LocateProtocol, EFI_ACPI_SUPPORT_PROTOCOL_GUID, "EcPlatformDxe"),
                         StatusOf),
                   (std::vector<uint64_t>{EFI_NOT_FOUND, EFI_SUCCESS}))
             << "the entry's search, then the notification's";
         std::vector<TraceEntry> Submitted = CallsBy(S.Trace(), Service::SetAcpiTable, "EcPlatformDxe");
         EXPECT_EQ(Field(Submitted, TplOf), (std::vector<uint64_t>{TPL_CALLBACK})) << "one submission, from the notification";
         std::vector<TraceEntry> Watches =
             CallsOf(S.Trace(), Service::RegisterProtocolNotify, EFI_ACPI_SUPPORT_PROTOCOL_GUID, "EcPlatformDxe");
         ASSERT_EQ(Watches.size(), 1u);
         EXPECT_EQ(S.Trace().Count([&](const TraceEntry &E) {
           return E.IsCallOf(Service::CloseEvent) && E.Event == Watches[0].Event;
         }), 1u) << "the notification closes its event";
       }},
      {"EcPlatform.KbcCommandByte", "no-ps2-keyboard kbc-read kbc-preset=0x00 kbc-read platform start=EcPlatformDxe kbc-read", Q35,
       [](const hostfw::Simulator &S) {
         std::vector<std::vector<uint64_t>> Bytes = MarkValues(S.Trace(), "kbc-read");
         ASSERT_EQ(Bytes.size(), 3u);
         EXPECT_EQ(std::vector(Bytes.begin() + 1, Bytes.end()), (std::vector<std::vector<uint64_t>>{{0x00}, {0x41}}));
         EXPECT_EQ(testing_support::AccessTexts(S.Trace(), [](const TraceEntry &E) {
                     return E.IsPort() && E.IsWrite() && E.Image == "EcPlatformDxe";
                   }),
                   (std::vector<std::string>{"out8 0x64=0x60", "out8 0x60=0x41"}))
             << "the 8042 writes of the entry";
       }},
      {"BootHealth.Codes_NothingFound", "pause start=BootHealthDxe wait=4000 wait=3000", Q35,
       [](const hostfw::Simulator &S) {
         EXPECT_EQ(S.Hardware().Ec.ReportedCodes(), (std::vector<uint8_t>{0, 3, 4, 5}))
             << "a pause before the start does not pause the check";
       }},
      {"BootHealth.Codes_DisplayOnly", "start=BootHealthDxe wait=4000 wait=3000", WithDisplay,
       [](const hostfw::Simulator &S) { EXPECT_EQ(S.Hardware().Ec.ReportedCodes(), (std::vector<uint8_t>{0, 4})); }},
      {"BootHealth.Codes_BothFound", "start=BootHealthDxe wait=4000 wait=3000", WithBoth,
       [](const hostfw::Simulator &S) { EXPECT_EQ(S.Hardware().Ec.ReportedCodes(), (std::vector<uint8_t>{0})); }},
      {"BootHealth.PauseAndResume",
       "start=BootHealthDxe wait=1000 resume wait=1000 pause wait=1000 pause wait=3500 resume wait=3500 resume "
       "wait=3000 wait=3000",
       Q35,
       [](const hostfw::Simulator &S) {
         EXPECT_EQ(S.Hardware().Ec.ReportedCodes(), (std::vector<uint8_t>{0, 0, 3, 4, 5, 3, 4, 5}))
             << "the start, the pause, a check five seconds after each resume after it";
         std::vector<TraceEntry> Armed = CallsBy(S.Trace(), Service::SetTimer, "BootHealthDxe");
         ASSERT_EQ(Armed.size(), 3u) << "the start's timer, then one per resume after the pause";
         for (const TraceEntry &T : Armed)
           EXPECT_EQ(T.Args, (std::vector<uint64_t>{TimerRelative, BootCheckDelay}));
         EXPECT_EQ(Field(std::vector(Armed.begin() + 1, Armed.end()), TplOf),
                   (std::vector<uint64_t>{TPL_CALLBACK, TPL_CALLBACK}));
         std::vector<TraceEntry> ResumeWatches =
             CallsOf(S.Trace(), Service::RegisterProtocolNotify, BootCheckResumeSignal, "BootHealthDxe");
         EXPECT_EQ(ResumeWatches.size(), 1u) << "one resume watch, registered at the pause";
       }},
      {"FakePch.GuardUndoesChangesDuringReport", "fake-pch meddle start=BootHealthDxe", NoEc,
       [](const hostfw::Simulator &S) {
         ASSERT_EQ(MarkValues(S.Trace(), "meddle pad-smi-off").size(), 1u) << "the meddler found the pad's SMI off";
         const hostfw::PchModel &Pch = S.Hardware().Pch;
         EXPECT_EQ(Pch.Pcr(0xAF, 0x1A0), 0u) << "group 0's SMI enable is put back";
         EXPECT_EQ(Pch.Pcr(0x89, 0x1E80), 0u) << "trap 0's enable bit is put back";
         EXPECT_EQ(Pch.Pcr(0x89, 0x1E88), 0x44440000u) << "trap 1: its enable bit as saved, its other bits as left";
       }},
  };
  for (const TraceCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptBoot Boot(C.Machine);
    ASSERT_EQ(Boot.Runner.Run(C.Script), "");
    C.Check(Boot.Sim);
  }
}

// Scenario: a driver's next handle search is answered with success and no array: the hotkey takes it as no keyboard and watches instead.
TEST(ScriptRunner, HandleSearch_AnswersTheNextDriverSearchOnce) {
  ScriptBoot Boot;
  const hostfw::Simulator &Sim = Boot.Sim;
  ASSERT_EQ(Boot.Runner.Run("platform acpi smm keyboard=both handle-search=count-without-buffer start=EcPlatformDxe key"), "");
  std::vector<TraceEntry> Searches = CallsBy(Sim.Trace(), Service::LocateHandleBuffer, "EcPlatformDxe");
  ASSERT_FALSE(Searches.empty());
  EXPECT_EQ(Searches[0].Status, EFI_SUCCESS);
  EXPECT_EQ(Searches[0].Result, 2u) << "the count without a buffer";
  EXPECT_TRUE(CallsBy(Sim.Trace(), Service::RegisterKeyNotify, "EcPlatformDxe").empty());
  EXPECT_EQ(CallsBy(Sim.Trace(), Service::SmmTrigger, "EcPlatformDxe").size(), 0u);
}

// Scenario: fail-call=2 after the entry fails the second failing-service call from the word on (the key's SMI, not its lookup, nor the entry's second call), with the status SMM Control2 really returns.
TEST(ScriptRunner, FailCall_CountsFromTheWord) {
  ScriptBoot Boot;
  ASSERT_EQ(Boot.Runner.Run("platform acpi smm keyboard=both start=EcPlatformDxe fail-call=2 key"), "");
  const std::vector<hostfw::Faults::Injected> &Failed = Boot.Sim.Faults().Failures();
  ASSERT_EQ(Failed.size(), 1u) << testing_support::Lines(Boot.Sim.Faults().FailuresText());
  EXPECT_EQ(Failed[0].Service, Service::SmmTrigger);
  EXPECT_EQ(Failed[0].Status, EFI_DEVICE_ERROR);
  std::vector<TraceEntry> Lookups =
      CallsOf(Boot.Sim.Trace(), Service::LocateProtocol, EFI_SMM_CONTROL2_PROTOCOL_GUID, "EcPlatformDxe");
  ASSERT_EQ(Lookups.size(), 1u);
  EXPECT_EQ(Lookups[0].Status, EFI_SUCCESS);
}

// Scenario: after the answered search, the watch's search at a keyboard installed later is a real one: it finds both handles and arms the key.
TEST(ScriptRunner, HandleSearch_SearchAfterTheAnsweredOneIsReal) {
  ScriptBoot Boot;
  ASSERT_EQ(Boot.Runner.Run("platform acpi smm keyboard=both handle-search=no-count-without-buffer "
                            "start=EcPlatformDxe keyboard=both key"),
            "");
  std::vector<TraceEntry> Searches = CallsBy(Boot.Sim.Trace(), Service::LocateHandleBuffer, "EcPlatformDxe");
  ASSERT_EQ(Searches.size(), 2u);
  EXPECT_EQ(Searches[0].Result, 0u) << "no count, no buffer";
  EXPECT_EQ(Searches[1].Result, 2u) << "both keyboards' handles";
  ASSERT_EQ(Searches[1].Args.size(), 2u);
  EXPECT_NE(Searches[1].Args[1], 0u) << "a handle array";
  EXPECT_EQ(CallsBy(Boot.Sim.Trace(), Service::RegisterKeyNotify, "EcPlatformDxe").size(), 1u);
  EXPECT_EQ(CallsBy(Boot.Sim.Trace(), Service::SmmTrigger, "EcPlatformDxe").size(), 1u);
}

// Scenario: a search answered with nothing written: its record carries neither a count nor an array, since
// what the driver's variables hold then is the driver's own, not the firmware's answer.
TEST(ScriptRunner, HandleSearch_NothingWrittenTracesNoCountNorArray) {
  ScriptBoot Boot;
  ASSERT_EQ(Boot.Runner.Run("platform acpi smm handle-search=nothing-written start=EcPlatformDxe keyboard=both"), "");
  std::vector<TraceEntry> Searches = CallsBy(Boot.Sim.Trace(), Service::LocateHandleBuffer, "EcPlatformDxe");
  ASSERT_EQ(Searches.size(), 2u);
  EXPECT_EQ(Searches[0].Status, EFI_SUCCESS);
  EXPECT_FALSE(Searches[0].Result.has_value()) << "a count the firmware never wrote";
  EXPECT_EQ(Searches[0].Args.size(), 1u) << "an array the firmware never handed out";
  EXPECT_EQ(Searches[1].Result, 1u) << "the real search after it writes its count: the keyboard's handle";
  EXPECT_EQ(Searches[1].Args.size(), 2u);
}

// Scenario: OVMF's console keyboard is found by the hotkey's search; only watch-keyboards lets the key notify it.
TEST(ScriptRunner, OvmfConsole_KeyboardFoundAndNotifiedOnlyWhenWatched) {
  const std::pair<const char *, size_t> Cases[] = {
      {"platform acpi smm start=EcPlatformDxe key", 0},
      {"platform acpi smm watch-keyboards start=EcPlatformDxe key key", 2},
  };
  for (const auto &[Script, Smis] : Cases) {
    SCOPED_TRACE(Script);
    hostfw::ScriptMachine Machine;
    Machine.OvmfConsole = true;
    ScriptBoot Boot(Machine);
    ASSERT_EQ(Boot.Runner.Run(Script), "");
    std::vector<TraceEntry> Searches =
        CallsOf(Boot.Sim.Trace(), Service::LocateHandleBuffer, EFI_SIMPLE_POINTER_PROTOCOL_GUID, "EcPlatformDxe");
    ASSERT_EQ(Searches.size(), 1u);
    EXPECT_EQ(Searches[0].Result, 1u) << "the console's handle";
    std::vector<TraceEntry> Registered = CallsBy(Boot.Sim.Trace(), Service::RegisterKeyNotify, "EcPlatformDxe");
    ASSERT_EQ(Registered.size(), 1u);
    EXPECT_EQ(Registered[0].Text, "firmware 1");
    EXPECT_EQ(CallsBy(Boot.Sim.Trace(), Service::SmmTrigger, "EcPlatformDxe").size(), Smis);
  }
}

// Scenario: the boot check's searches see q35's devices as OVMF shows them: the test volume's disk and
// partition, QEMU's default CD drive unless the SATA disk is given, and the console's graphics output.
TEST(ScriptRunner, TestVolumeAndConsole_DeviceCountsAsInOvmf) {
  struct Case {
    bool Display, Sata17Disk;
    uint64_t Displays, BlockDevices;
  };
  const Case Cases[] = {{false, false, 0, 3}, {true, false, 2, 3}, {false, true, 0, 3}, {true, true, 2, 3}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "display " << C.Display << " sata17 disk " << C.Sata17Disk);
    hostfw::ScriptMachine Machine;
    Machine.OvmfConsole = Machine.TestVolume = true;
    Machine.Display = C.Display;
    Machine.Sata17Disk = C.Sata17Disk;
    ScriptBoot Boot(Machine);
    ASSERT_EQ(Boot.Runner.Run("start=BootHealthDxe wait=6000"), "");
    auto Found = [&](const EFI_GUID &Guid) {
      std::vector<TraceEntry> Searches = CallsOf(Boot.Sim.Trace(), Service::LocateHandleBuffer, Guid, "BootHealthDxe");
      return Searches.size() == 1 ? Searches[0].Result.value_or(0) : ~uint64_t{0};
    };
    EXPECT_EQ(Found(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), C.Displays);
    EXPECT_EQ(Found(EFI_BLOCK_IO_PROTOCOL_GUID), C.BlockDevices);
  }
}

// Scenario: an allocation and a handle search each record the buffer, and the FreePool that ends it names the same one.
TEST(ScriptRunner, PoolTrace_AllocationsAndSearchArraysNameTheBufferFreed) {
  hostfw::ScriptMachine Machine;
  Machine.OvmfConsole = true;
  ScriptBoot Boot(Machine);
  ASSERT_EQ(Boot.Runner.Run("platform acpi start=EcPlatformDxe"), "");
  const hostfw::Trace &T = Boot.Sim.Trace();
  std::vector<uint64_t> Freed = Field(CallsBy(T, Service::FreePool, "EcPlatformDxe"), [](const TraceEntry &E) {
    return E.Args.at(0);
  });
  std::vector<TraceEntry> Allocations = CallsBy(T, Service::AllocatePool, "EcPlatformDxe");
  std::vector<TraceEntry> Searches = CallsBy(T, Service::LocateHandleBuffer, "EcPlatformDxe");
  ASSERT_EQ(Allocations.size(), 1u);
  ASSERT_EQ(Searches.size(), 1u);
  ASSERT_TRUE(Allocations[0].Result.has_value());
  ASSERT_EQ(Searches[0].Args.size(), 2u);
  EXPECT_EQ(Freed, (std::vector<uint64_t>{Searches[0].Args[1], *Allocations[0].Result}));
  EXPECT_NE(Searches[0].Args[1], *Allocations[0].Result);
}

// Scenario: a script with a bad or unmodelled word anywhere is refused whole, naming the word, and nothing runs.
TEST(ScriptRunner, Run_RefusesWholeScriptNamingTheWord) {
  const std::pair<const char *, const char *> Cases[] = {
      {"platform paltform start=EcPlatformDxe", "unknown command paltform"},
      {"platform wait=5s", "malformed word wait=5s: "},
      {"platform start=EcPlatformDxe linux", "the simulator does not carry out linux"},
      {"acpi-bridge platform", "the simulator does not carry out acpi-bridge"},
  };
  for (const auto &[Script, Line] : Cases) {
    ScriptBoot Boot;
    EXPECT_EQ(Boot.Runner.Run(Script).rfind(Line, 0), 0u) << Script;
    EXPECT_TRUE(Boot.Sim.Trace().Entries().empty()) << Script;
  }
}

// Scenario: a start= of an image the runner was not given stops the run there, naming the step.
TEST(ScriptRunner, Start_UnknownImageStopsTheRun) {
  ScriptBoot Boot;
  EXPECT_EQ(Boot.Runner.Run("platform start=Missing acpi"), "step start=Missing failed: no such image");
  EXPECT_EQ(Boot.Sim.Trace().Count([](const TraceEntry &E) { return E.Mentions(EFI_ACPI_SUPPORT_PROTOCOL_GUID); }), 0u);
}

// A word of Row's form, as a script would write it.
std::string SampleWord(const ScenarioWordRow &Row) {
  std::string Name = Row.Name;
  switch (Row.Argument.Form) {
  case ScriptForm::Bare: return Name;
  case ScriptForm::Number: return Name + "=1";
  case ScriptForm::Bytes: return Name + "=1";
  case ScriptForm::Text: return Name + "=" + (Row.Word == ScenarioWord::Start ? "EcPlatformDxe" : "step");
  case ScriptForm::Choice: return Name + "=" + Row.Argument.Choices[0];
  }
  return Name;
}

// Scenario: every word of the shared table, alone in a script: carried out, or refused by name for the few the simulator cannot model.
TEST(ScriptRunner, EveryWord_CarriedOutOrRefusedByName) {
  const std::set<std::string> Refused = {"acpi-bridge", "acpi-cases", "acpi-installed", "ssdt", "linux", "fresh"};
  std::set<std::string> SeenRefused;
  for (const ScenarioWordRow &Row : ScenarioWordRows) {
    std::string Word = SampleWord(Row);
    std::string Problem = hostfw::ScriptRunner::Check(Word);
    if (!Problem.empty()) {
      EXPECT_EQ(Problem, "the simulator does not carry out " + Word);
      SeenRefused.insert(Row.Name);
      continue;
    }
    ScriptBoot Boot;
    EXPECT_EQ(Boot.Runner.Run(Word), "") << Word;
  }
  EXPECT_EQ(SeenRefused, Refused);
}

} // namespace
