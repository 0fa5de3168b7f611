// The stand-in: one more FFS driver in the firmware image that plays the
// notebook firmware's other modules for our drivers when the DXE core
// dispatches them. It runs the harness's scenario script (the same fw_cfg
// file and commands), cut at each start=<Driver>: the core starts the
// drivers, and the words after start=X run once X's entry has returned.
//   setup=0.1 platform acpi start=EcPlatformDxe area    (area after the entry)
// It reports in the harness's lines and ends the VM after the last part;
// with the word linux it lets the boot go on to the kernel that QEMU gives
// the firmware (-kernel) instead.
#include "DispatchWatch.h"
#include "integration/firmware/harness/Clock.h"
#include "integration/firmware/harness/DebugPort.h"
#include "integration/firmware/harness/FwCfg.h"
#include "integration/firmware/harness/ImageRegistry.h"
#include "integration/firmware/harness/Scenario.h"
#include "integration/firmware/harness/ServiceSpy.h"
#include "integration/firmware/uefi/AcpiTable.h"
#include "platform/ServiceBinding.h"
#include "scenario_script/ScenarioWords.h"

namespace {

// The variable write service: the Setup variable can be written, and the
// runtime services table holds the variable service the drivers will call.
alignas(GuidAlignment) inline constexpr EFI_GUID VariableWriteArchGuid = {
    0x6441F818, 0x6362, 0x4E44, {0xB5, 0x70, 0x7D, 0xBA, 0x31, 0xDD, 0x24, 0x53}};

constexpr UINTN MaxScript = 1024;
constexpr UINTN MaxWords = 96;
constexpr UINTN MaxParts = 8;
// The Setup variable's words: they run once the variable write service is
// there, which on the SMM build comes after drivers that need the rest.
constexpr UINT8 VariablePart = 0xFF;
constexpr UINT8 CutPart = 0xFE; // a start= word: the core starts the driver

ScriptWord Words[MaxWords];
UINT8 PartOf[MaxWords];
UINTN WordCount;
const char *PartAfter[MaxParts]; // the driver whose entry the part follows; empty for the first
UINTN PartCount;
UINTN NextPart;
Scenario Scene; // one for the whole script, as in the harness
bool Ready;
bool BootGoesOn; // the script ends in linux
bool Done;

bool IsSetupWord(const ScriptWord &W) {
  return NamesWord(W, ScenarioWord::Setup) || NamesWord(W, ScenarioWord::SetupSize);
}

// Cuts the checked script at each start=<Driver> word; the Setup words go
// apart. False, reported, when it has more words or parts than kept here.
bool SplitScript(const char *Script) {
  PartAfter[0] = "";
  PartCount = 1;
  ScriptWord W{};
  while (NextScriptWord(Script, W)) {
    if (NamesWord(W, ScenarioWord::Linux)) {
      BootGoesOn = true;
      continue;
    }
    if (WordCount == MaxWords || (NamesWord(W, ScenarioWord::Start) && PartCount == MaxParts)) {
      Report<Kinds::StandInTooLong>(static_cast<UINT64>(MaxWords), static_cast<UINT64>(MaxParts));
      return false;
    }
    Words[WordCount] = W;
    UINT8 Part = IsSetupWord(W) ? VariablePart : static_cast<UINT8>(PartCount - 1);
    if (NamesWord(W, ScenarioWord::Start)) {
      Part = CutPart;
      PartAfter[PartCount++] = Words[WordCount].Value;
    }
    PartOf[WordCount++] = Part;
  }
  return true;
}

// False when a step could not be done.
bool RunWords(UINT8 Part) {
  for (UINTN I = 0; I < WordCount; ++I)
    if (PartOf[I] == Part && !RunScenarioWord(Scene, Words[I]))
      return false;
  return true;
}

[[noreturn]] void Finish(bool Passed) {
  Report<Kinds::Result>(Passed ? "PASS" : "FAIL");
  ExitVm(Passed ? 0 : 1);
}

// After the last part: the end of the VM, or the rest of the boot.
void EndScript() {
  if (!BootGoesOn)
    Finish(true);
  if (Done)
    return;
  Done = true;
  // The operating system calls the runtime services after our code is freed.
  RemoveServiceSpy();
  Report<Kinds::StandInDone>(Microseconds() / 1000);
}

void RunPart(UINTN Index) {
  Report<Kinds::StandInPart>(static_cast<UINT64>(Index), Index == 0 ? "-" : PartAfter[Index], Microseconds() / 1000);
  if (!RunWords(static_cast<UINT8>(Index)))
    Finish(false);
}

// The drivers the script names in its start= words.
bool Scripted(const char *Name) {
  for (UINTN I = 1; I < PartCount; ++I)
    if (SameText(PartAfter[I], Name))
      return true;
  return false;
}

void EntryReturned(const char *Name) {
  if (!Ready) {
    Report<Kinds::StandInLate>(Name);
    Finish(false);
  }
  for (UINTN Later = NextPart + 1; Later < PartCount; ++Later)
    if (SameText(PartAfter[Later], Name)) {
      Report<Kinds::StandInOutOfOrder>(Name, PartAfter[NextPart]);
      Finish(false);
    }
  if (NextPart < PartCount && SameText(PartAfter[NextPart], Name))
    RunPart(NextPart++);
  if (NextPart == PartCount)
    EndScript();
}

void BeReady() {
  if (Ready)
    return;
  Ready = true;
  InstallBootServiceSpy();
  RunPart(NextPart++);
  Report<Kinds::StandInReady>(Microseconds() / 1000);
  if (NextPart == PartCount)
    EndScript();
}

bool Installed(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(BootServices->LocateProtocol(GuidArgument(Guid), nullptr, &Interface));
}

// The script may install the ACPI support bridge and our SSDT, which both
// need the firmware's ACPI table protocol.
VOID EFIAPI AcpiTableInstalled(EFI_EVENT Event, VOID *) {
  if (!Installed(EFI_ACPI_TABLE_PROTOCOL_GUID))
    return;
  BootServices->CloseEvent(Event);
  BeReady();
}

// Only now does the runtime services table hold the real variable service.
VOID EFIAPI VariableWriteInstalled(EFI_EVENT Event, VOID *) {
  if (!Installed(VariableWriteArchGuid))
    return;
  BootServices->CloseEvent(Event);
  InstallRuntimeServiceSpy();
  Report<Kinds::StandInVariables>(Microseconds() / 1000);
  if (!RunWords(VariablePart))
    Finish(false);
}

// Runs Notify now if the protocol is there, else when it is installed.
bool WhenInstalled(const EFI_GUID &Guid, EFI_EVENT_NOTIFY Notify) {
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  if (EFI_ERROR(BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, nullptr, &Event)) ||
      EFI_ERROR(BootServices->RegisterProtocolNotify(GuidArgument(Guid), Event, &Registration)))
    return false;
  BootServices->SignalEvent(Event);
  return true;
}

} // namespace

extern "C" EFI_STATUS EFIAPI StandInEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BindServices(ImageHandle, SystemTable);
  static char Script[MaxScript];
  if (!ReadFwCfgFile("opt/harness/scenario", Script, MaxScript))
    return EFI_SUCCESS; // a boot without a scenario: nothing to play
  StartClock();
  Report<Kinds::Start>();
  Report<Kinds::Scenario>(Script);
  RecordHarnessImage(ImageHandle);
  if (!CheckScenario(Script) || !SplitScript(Script))
    Finish(false);
  BeginScenario(Scene, ImageHandle);
  WatchDispatch(Scripted, EntryReturned);
  if (!WhenInstalled(VariableWriteArchGuid, VariableWriteInstalled) ||
      !WhenInstalled(EFI_ACPI_TABLE_PROTOCOL_GUID, AcpiTableInstalled))
    Finish(false);
  return EFI_SUCCESS;
}
