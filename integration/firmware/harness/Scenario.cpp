// The commands:
//   setup=A.B           the Setup variable with OptionA, OptionB (setup-size=N first for another size)
//   poll=P.P.. flags=A.B.C area=F   what the platform doubles answer, then
//   platform            installs them
//   acpi                installs one more ACPI support instance
//   acpi-bridge         installs one more ACPI support instance bridged to the firmware's ACPI tables
//   acpi-cases          runs the shared SetAcpiTable cases on a fresh ACPI support double
//   acpi-installed      reports the tables the firmware's XSDT lists
//   ssdt                installs the SSDT of fw_cfg file opt/harness/ssdt
//   smm                 installs the SMM Control2 double
//   keyboard=pointer|textin|both|add-textin   a keyboard double handle
//   watch-keyboards     watches the firmware's own keyboards' RegisterKeyNotify
//   no-pointer          uninstalls every simple pointer protocol
//   no-ps2-keyboard     disconnects the firmware's PS/2 keyboard driver from its controller
//   handle-search=count-without-buffer|no-count-without-buffer|nothing-written
//                       a driver's next LocateHandleBuffer claims success with no handle array
//   fail-call=K         counting the drivers' calls of the services that can fail
//                       (double_rules/FailingServices.h) from here, the K-th fails with
//                       the status that service really returns
//   fresh               reports what the drivers still hold, then undoes it and every
//                       protocol the words installed: the next start= meets a fresh scene
//   key                 a keystroke of the hotkey
//   kbc-preset=V kbc-read   the real i8042's command byte
//   pause resume        installs the boot-check signal protocols
//   fake-pch            maps the fake PCH windows
//   gpio-cfg=V          writes V to the fake PCH's GPIO_CFG
//   meddle              changes SMI sources in the middle of the next mailbox report
//   start=Name          loads and starts Name.efi (in the stand-in: the words after it
//                       run once the DXE core has started Name)
//   linux               starts the Linux kernel vmlinuz.efi; never returns when it boots
//   area                reports the platform data area
//   wait=MS             waits, letting timers fire
//   mark=NAME           reports "mark NAME": a named step for the runner's checks
#include "Scenario.h"

#include "AcpiSupportDouble.h"
#include "Clock.h"
#include "DebugPort.h"
#include "FakePch.h"
#include "FaultPlan.h"
#include "InstalledAcpiTables.h"
#include "Guids.h"
#include "ImageLoader.h"
#include "KbcProbe.h"
#include "KeyboardDouble.h"
#include "LinuxBoot.h"
#include "Ps2Keyboard.h"
#include "ServiceSpy.h"
#include "SetupVariable.h"
#include "SmmControlDouble.h"
#include "platform/ServiceBinding.h"
#include "scenario_script/ScenarioWords.h"

namespace {

static_assert(MaxPollPattern == ScenarioPollBytes && sizeof(PlatformScene::Flags) == ScenarioFlags);

Scenario &Of(void *Context) { return *static_cast<Scenario *>(Context); }

// A command that takes nothing and cannot fail, or whose result is the step's.
template <void (*Action)()> bool Do(const ScriptValue &, void *) {
  Action();
  return true;
}
template <bool (*Action)()> bool Try(const ScriptValue &, void *) { return Action(); }

void InstallSignal(const EFI_GUID &Guid, const char *Name) {
  static UINT8 SignalInterface; // only the installation matters
  EFI_HANDLE Handle = nullptr;
  Report<Kinds::SignalInstall>(Name, Microseconds() / 1000);
  EFI_STATUS Status =
      BootServices->InstallProtocolInterface(&Handle, GuidArgument(Guid), EFI_NATIVE_INTERFACE, &SignalInterface);
  Report<Kinds::SignalInstalled>(Name, Status);
}
void Pause() { InstallSignal(BootCheckPauseSignalGuid, "pause"); }
void Resume() { InstallSignal(BootCheckResumeSignalGuid, "resume"); }

bool Wait(const ScriptValue &Value, void *) {
  UINT64 Milliseconds = Value.Number;
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR(BootServices->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer)))
    return true;
  UINTN Index = 0;
  if (!EFI_ERROR(BootServices->SetTimer(Timer, TimerRelative, Milliseconds * 10000)))
    BootServices->WaitForEvent(1, &Timer, &Index);
  BootServices->CloseEvent(Timer);
  Report<Kinds::Waited>(Milliseconds, Microseconds() / 1000);
  return true;
}

bool SetupSize(const ScriptValue &Value, void *Context) {
  Of(Context).SetupSize = Value.Number;
  return true;
}

bool Setup(const ScriptValue &Value, void *Context) {
  CreateSetupVariable(Of(Context).SetupSize, Value.Items[0], Value.Items[1]);
  return true;
}

bool Poll(const ScriptValue &Value, void *Context) {
  PlatformScene &Platform = Of(Context).Platform;
  for (UINTN I = 0; I < Value.ItemCount; ++I)
    Platform.PollPattern[I] = Value.Items[I];
  Platform.PollPatternLength = Value.ItemCount;
  return true;
}

// Flags the word leaves out keep what they were.
bool Flags(const ScriptValue &Value, void *Context) {
  for (UINTN I = 0; I < Value.ItemCount; ++I)
    Of(Context).Platform.Flags[I] = Value.Items[I];
  return true;
}

bool AreaFill(const ScriptValue &Value, void *Context) {
  Of(Context).Platform.AreaFill = static_cast<UINT8>(Value.Number);
  return true;
}

bool Platform(const ScriptValue &, void *Context) {
  InstallPlatformDoubles(Of(Context).Platform);
  return true;
}

static_assert(static_cast<int>(KeyboardHandle::AddTextInput) == static_cast<int>(ScenarioKeyboard::AddTextInput));

bool Keyboard(const ScriptValue &Value, void *) {
  AddKeyboardHandle(static_cast<KeyboardHandle>(Value.Choice));
  return true;
}

bool HandleSearch(const ScriptValue &Value, void *) {
  AnswerNextHandleSearch(static_cast<SearchWithoutBuffer>(Value.Choice));
  return true;
}

bool FailCall(const ScriptValue &Value, void *) {
  FailCallNumber(Value.Number);
  return true;
}

// The keyboards first: a firmware keyboard's registration of the old image
// goes back to the firmware before its handles go.
bool Fresh(const ScriptValue &, void *Context) {
  ReportFaultPlan();
  ReportOutstanding();
  ForgetKeyboards();
  UndoDriversAndHarness();
  ForgetAcpiSupportDoubles();
  FailCallNumber(0);
  Scenario &S = Of(Context);
  BeginScenario(S, S.HarnessImage);
  return true;
}

bool KbcPreset(const ScriptValue &Value, void *) {
  WriteKbcCommandByteForTest(static_cast<UINT8>(Value.Number));
  return true;
}

bool GpioCfg(const ScriptValue &Value, void *) {
  SetFakeGpioCfg(static_cast<UINT32>(Value.Number));
  return true;
}

bool Start(const ScriptValue &Value, void *Context) { return StartDriver(Of(Context).HarnessImage, Value.Text); }

bool Linux(const ScriptValue &, void *Context) { return StartLinux(Of(Context).HarnessImage); }

bool Mark(const ScriptValue &Value, void *) {
  Report<Kinds::Mark>(Value.Text);
  return true;
}

using W = ScenarioWord;
constexpr WordHandler Handlers[] = {
    {W::SetupSize, SetupSize},
    {W::Setup, Setup},
    {W::Poll, Poll},
    {W::Flags, Flags},
    {W::AreaFill, AreaFill},
    {W::AreaReport, Do<ReportPlatformDataArea>},
    {W::Platform, Platform},
    {W::Acpi, Do<InstallAcpiSupportDouble>},
    {W::AcpiBridge, Do<InstallAcpiSupportBridge>},
    {W::AcpiCases, Do<RunAcpiSupportCasesOnDouble>},
    {W::AcpiInstalled, Try<ReportInstalledAcpiTables>},
    {W::Ssdt, Try<InstallSsdtFromFwCfg>},
    {W::Smm, Do<InstallSmmControlDouble>},
    {W::Keyboard, Keyboard},
    {W::WatchKeyboards, Do<WatchFirmwareKeyboards>},
    {W::NoPointer, Do<RemoveSimplePointers>},
    {W::NoPs2Keyboard, Do<DisconnectPs2Keyboard>},
    {W::HandleSearch, HandleSearch},
    {W::FailCall, FailCall},
    {W::Fresh, Fresh},
    {W::Key, Do<PressHotkey>},
    {W::KbcPreset, KbcPreset},
    {W::KbcRead, Do<ReportKbcCommandByte>},
    {W::Pause, Do<Pause>},
    {W::Resume, Do<Resume>},
    {W::FakePch, Try<MapFakePch>},
    {W::GpioCfg, GpioCfg},
    {W::Meddle, Do<ArmGuardMeddler>},
    {W::Start, Start},
    {W::Linux, Linux},
    {W::Wait, Wait},
    {W::Mark, Mark},
};
static_assert(BindsEveryWord(Handlers), "the harness carries out every word of the script");
constexpr ScenarioCommands Commands = BindScenarioWords(Handlers);
constexpr ScriptCommandTable CommandRows = Commands.Table();

} // namespace

void BeginScenario(Scenario &S, EFI_HANDLE HarnessImage) {
  S = Scenario{};
  S.HarnessImage = HarnessImage;
  S.SetupSize = ScenarioSetupSize;
}

bool CheckScenario(const char *Script) {
  ScriptWord W{};
  while (NextScriptWord(Script, W)) {
    ScriptCall Call{};
    ScriptVerdict Verdict = ReadScriptWord(CommandRows, W, Call);
    if (Verdict == ScriptVerdict::Unknown) {
      Report<Kinds::UnknownWord>(W.Name);
      return false;
    }
    if (Verdict == ScriptVerdict::Malformed) {
      Report<Kinds::MalformedWord>(W.Name, W.HasValue ? W.Value : "", Call.Problem);
      return false;
    }
  }
  return true;
}

bool RunScenarioWord(Scenario &S, const ScriptWord &Word) {
  ScriptCall Call{};
  if (ReadScriptWord(CommandRows, Word, Call) == ScriptVerdict::Ready && Call.Command->Run(Call.Value, &S))
    return true;
  Report<Kinds::StepFailed>(Word.Name, Word.Value);
  return false;
}

bool RunScenario(EFI_HANDLE HarnessImage, const char *Script) {
  if (!CheckScenario(Script))
    return false;
  Scenario S;
  BeginScenario(S, HarnessImage);
  ScriptWord W{};
  while (NextScriptWord(Script, W))
    if (!RunScenarioWord(S, W))
      return false;
  return true;
}
