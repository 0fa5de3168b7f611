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
#include "InstalledAcpiTables.h"
#include "Guids.h"
#include "ImageLoader.h"
#include "KbcProbe.h"
#include "KeyboardDouble.h"
#include "LinuxBoot.h"
#include "PlatformDoubles.h"
#include "SetupVariable.h"
#include "SmmControlDouble.h"
#include "platform/ServiceBinding.h"

namespace {

constexpr UINTN MaxWord = 64;
constexpr UINTN DefaultSetupSize = 3370;

struct Word {
  char Name[MaxWord];
  char Value[MaxWord];
};

bool Same(const char *A, const char *B) {
  for (; *A != 0 && *A == *B; ++A, ++B) {
  }
  return *A == *B;
}

// Reads the next word of Script into W; returns where the word ended.
const char *NextWord(const char *Script, Word &W) {
  while (*Script == ' ')
    ++Script;
  UINTN N = 0, V = 0;
  bool InValue = false;
  for (; *Script != 0 && *Script != ' '; ++Script) {
    if (*Script == '=' && !InValue)
      InValue = true;
    else if (InValue && V + 1 < MaxWord)
      W.Value[V++] = *Script;
    else if (!InValue && N + 1 < MaxWord)
      W.Name[N++] = *Script;
  }
  W.Name[N] = 0;
  W.Value[V] = 0;
  return Script;
}

// "0x1F", "31"; stops at a dot or the end.
UINT64 ParseNumber(const char *&Text) {
  UINT64 Value = 0;
  UINT32 Base = 10;
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Text += 2;
  }
  for (; *Text != 0 && *Text != '.'; ++Text) {
    char C = *Text;
    UINT32 Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : 99;
    if (Digit >= Base)
      break;
    Value = Value * Base + Digit;
  }
  return Value;
}

// "1.1.0" into Out; the number of items.
UINTN ParseList(const char *Text, UINT8 *Out, UINTN Capacity) {
  UINTN Count = 0;
  while (*Text != 0 && Count < Capacity) {
    Out[Count++] = static_cast<UINT8>(ParseNumber(Text));
    if (*Text == '.')
      ++Text;
    else
      break;
  }
  return Count;
}

void InstallSignal(const EFI_GUID &Guid, const char *Name) {
  static UINT8 SignalInterface; // only the installation matters
  EFI_HANDLE Handle = nullptr;
  Report("signal %s install at-ms %llu", Name, Microseconds() / 1000);
  EFI_STATUS Status =
      BootServices->InstallProtocolInterface(&Handle, GuidArgument(Guid), EFI_NATIVE_INTERFACE, &SignalInterface);
  Report("signal %s installed status 0x%llx", Name, Status);
}

void Wait(UINT64 Milliseconds) {
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR(BootServices->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer)))
    return;
  UINTN Index = 0;
  if (!EFI_ERROR(BootServices->SetTimer(Timer, TimerRelative, Milliseconds * 10000)))
    BootServices->WaitForEvent(1, &Timer, &Index);
  BootServices->CloseEvent(Timer);
  Report("waited ms %llu at-ms %llu", Milliseconds, Microseconds() / 1000);
}

KeyboardHandle KeyboardKind(const char *Value, bool &Known) {
  Known = true;
  if (Same(Value, "pointer"))
    return KeyboardHandle::PointerOnly;
  if (Same(Value, "textin"))
    return KeyboardHandle::TextInputOnly;
  if (Same(Value, "both"))
    return KeyboardHandle::Both;
  Known = Same(Value, "add-textin");
  return KeyboardHandle::AddTextInput;
}

struct ScenarioState {
  EFI_HANDLE HarnessImage;
  UINTN SetupSize;
  PlatformScene Platform;
};

bool RunWord(ScenarioState &S, const Word &W) {
  const char *Value = W.Value;
  if (Same(W.Name, "setup-size")) {
    S.SetupSize = ParseNumber(Value);
  } else if (Same(W.Name, "setup")) {
    UINT8 Options[2] = {};
    ParseList(Value, Options, 2);
    CreateSetupVariable(S.SetupSize, Options[0], Options[1]);
  } else if (Same(W.Name, "poll")) {
    S.Platform.PollPatternLength = ParseList(Value, S.Platform.PollPattern, MaxPollPattern);
  } else if (Same(W.Name, "flags")) {
    ParseList(Value, S.Platform.Flags, 3);
  } else if (Same(W.Name, "area") && Value[0] != 0) {
    S.Platform.AreaFill = static_cast<UINT8>(ParseNumber(Value));
  } else if (Same(W.Name, "area")) {
    ReportPlatformDataArea();
  } else if (Same(W.Name, "platform")) {
    InstallPlatformDoubles(S.Platform);
  } else if (Same(W.Name, "acpi")) {
    InstallAcpiSupportDouble();
  } else if (Same(W.Name, "acpi-bridge")) {
    InstallAcpiSupportBridge();
  } else if (Same(W.Name, "acpi-cases")) {
    RunAcpiSupportCasesOnDouble();
  } else if (Same(W.Name, "acpi-installed")) {
    return ReportInstalledAcpiTables();
  } else if (Same(W.Name, "ssdt")) {
    return InstallSsdtFromFwCfg();
  } else if (Same(W.Name, "smm")) {
    InstallSmmControlDouble();
  } else if (Same(W.Name, "keyboard")) {
    bool Known = false;
    KeyboardHandle Kind = KeyboardKind(Value, Known);
    if (!Known)
      return false;
    AddKeyboardHandle(Kind);
  } else if (Same(W.Name, "watch-keyboards")) {
    WatchFirmwareKeyboards();
  } else if (Same(W.Name, "no-pointer")) {
    RemoveSimplePointers();
  } else if (Same(W.Name, "key")) {
    PressHotkey();
  } else if (Same(W.Name, "kbc-preset")) {
    WriteKbcCommandByteForTest(static_cast<UINT8>(ParseNumber(Value)));
  } else if (Same(W.Name, "kbc-read")) {
    ReportKbcCommandByte();
  } else if (Same(W.Name, "pause")) {
    InstallSignal(BootCheckPauseSignalGuid, "pause");
  } else if (Same(W.Name, "resume")) {
    InstallSignal(BootCheckResumeSignalGuid, "resume");
  } else if (Same(W.Name, "fake-pch")) {
    return MapFakePch();
  } else if (Same(W.Name, "gpio-cfg")) {
    SetFakeGpioCfg(static_cast<UINT32>(ParseNumber(Value)));
  } else if (Same(W.Name, "meddle")) {
    ArmGuardMeddler();
  } else if (Same(W.Name, "start")) {
    return StartDriver(S.HarnessImage, Value);
  } else if (Same(W.Name, "linux")) {
    return StartLinux(S.HarnessImage);
  } else if (Same(W.Name, "wait")) {
    Wait(ParseNumber(Value));
  } else if (Same(W.Name, "mark") && Value[0] != 0) {
    Report("mark %s", Value);
  } else {
    Report("unknown command %s", W.Name);
    return false;
  }
  return true;
}

} // namespace

bool RunScenario(EFI_HANDLE HarnessImage, const char *Script) {
  ScenarioState S{};
  S.HarnessImage = HarnessImage;
  S.SetupSize = DefaultSetupSize;
  for (;;) {
    Word W{};
    Script = NextWord(Script, W);
    if (W.Name[0] == 0)
      return true;
    if (!RunWord(S, W)) {
      Report("step %s=%s failed", W.Name, W.Value);
      return false;
    }
  }
}
