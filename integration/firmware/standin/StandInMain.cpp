// The stand-in: one more FFS driver in the firmware image that plays the
// notebook firmware's other modules for our drivers when the DXE core
// dispatches them. It runs the harness's scenario script (the same fw_cfg
// file and commands), cut at each start=<Driver>: the core starts the
// drivers, and the words after start=X run once X's entry has returned.
//   setup=0.1 platform acpi start=EcPlatformDxe area    (area after the entry)
// It reports in the harness's lines and ends the VM after the last part;
// with the word linux it lets the boot go on to the kernel that QEMU gives
// the firmware (-kernel) instead.
#include "integration/firmware/harness/Clock.h"
#include "integration/firmware/harness/DebugPort.h"
#include "DispatchWatch.h"
#include "integration/firmware/harness/FwCfg.h"
#include "integration/firmware/harness/ImageRegistry.h"
#include "integration/firmware/harness/Scenario.h"
#include "integration/firmware/harness/ServiceSpy.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/AcpiTable.h"

namespace {

// The variable write service: the Setup variable can be written, and the
// runtime services table holds the variable service the drivers will call.
inline constexpr EFI_GUID VariableWriteArchGuid = {
    0x6441F818, 0x6362, 0x4E44, {0xB5, 0x70, 0x7D, 0xBA, 0x31, 0xDD, 0x24, 0x53}};

constexpr UINTN MaxScript = 1024;
constexpr UINTN MaxParts = 8;
constexpr UINTN MaxName = 32;
constexpr char StartWord[] = "start=";
constexpr char LinuxWord[] = "linux";
constexpr char SetupWord[] = "setup"; // setup= and setup-size=

struct ScriptPart {
  char After[MaxName]; // the driver whose entry the part follows; empty for the first
  char Words[MaxScript];
};
ScriptPart Parts[MaxParts];
UINTN PartCount;
UINTN NextPart;
EFI_HANDLE StandInImage;
bool Ready;
bool BootGoesOn; // the script ends in linux
bool Done;
// The Setup variable's words: they run once the variable write service is
// there, which on the SMM build comes after drivers that need the rest.
char VariableWords[MaxScript];

bool StartsWith(const char *Text, const char *Prefix) {
  for (; *Prefix != 0; ++Text, ++Prefix)
    if (*Text != *Prefix)
      return false;
  return true;
}

bool Same(const char *A, const char *B) {
  for (; *A != 0 && *A == *B; ++A, ++B) {
  }
  return *A == *B;
}

UINTN WordLength(const char *At) {
  UINTN N = 0;
  while (At[N] != 0 && At[N] != ' ')
    ++N;
  return N;
}

void Append(char *Words, UINTN &Length, const char *Word, UINTN N) {
  if (Length + N + 2 >= MaxScript)
    return;
  for (UINTN I = 0; I < N; ++I)
    Words[Length++] = Word[I];
  Words[Length++] = ' ';
  Words[Length] = 0;
}

// Cuts the script at each start=<Driver> word; the Setup words go apart.
void SplitScript(const char *Script) {
  PartCount = 1;
  UINTN Length = 0, VariableLength = 0;
  for (const char *At = Script; *At != 0;) {
    while (*At == ' ')
      ++At;
    UINTN N = WordLength(At);
    if (N == 0)
      break;
    if (N == sizeof LinuxWord - 1 && StartsWith(At, LinuxWord)) {
      BootGoesOn = true;
    } else if (StartsWith(At, SetupWord)) {
      Append(VariableWords, VariableLength, At, N);
    } else if (StartsWith(At, StartWord) && PartCount < MaxParts) {
      ScriptPart &P = Parts[PartCount++];
      const char *Name = At + sizeof StartWord - 1;
      for (UINTN I = 0; Name + I < At + N && I + 1 < MaxName; ++I)
        P.After[I] = Name[I];
      Length = 0;
    } else {
      Append(Parts[PartCount - 1].Words, Length, At, N);
    }
    At += N;
  }
}

[[noreturn]] void Finish(bool Passed) {
  Report(Passed ? "RESULT PASS" : "RESULT FAIL");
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
  Report("standin done, the boot goes on to the operating system at-ms %llu", Microseconds() / 1000);
}

void RunPart(UINTN Index) {
  Report("standin part %llu after %s at-ms %llu", static_cast<UINT64>(Index), Index == 0 ? "-" : Parts[Index].After,
         Microseconds() / 1000);
  if (!RunScenario(StandInImage, Parts[Index].Words))
    Finish(false);
}

// The drivers the script names in its start= words.
bool Scripted(const char *Name) {
  for (UINTN I = 1; I < PartCount; ++I)
    if (Same(Parts[I].After, Name))
      return true;
  return false;
}

void EntryReturned(const char *Name) {
  if (!Ready) {
    Report("standin late: %s ran before the stand-in was ready", Name);
    Finish(false);
  }
  for (UINTN Later = NextPart + 1; Later < PartCount; ++Later)
    if (Same(Parts[Later].After, Name)) {
      Report("standin %s started before %s, out of the script's order", Name, Parts[NextPart].After);
      Finish(false);
    }
  if (NextPart < PartCount && Same(Parts[NextPart].After, Name))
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
  Report("standin ready at-ms %llu", Microseconds() / 1000);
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
  Report("standin variables at-ms %llu", Microseconds() / 1000);
  if (!RunScenario(StandInImage, VariableWords))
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
  StandInImage = ImageHandle;
  Report("START");
  Report("scenario %s", Script);
  RecordHarnessImage(ImageHandle);
  SplitScript(Script);
  WatchDispatch(Scripted, EntryReturned);
  if (!WhenInstalled(VariableWriteArchGuid, VariableWriteInstalled) ||
      !WhenInstalled(EFI_ACPI_TABLE_PROTOCOL_GUID, AcpiTableInstalled))
    Finish(false);
  return EFI_SUCCESS;
}
