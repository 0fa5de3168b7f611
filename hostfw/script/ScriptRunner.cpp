#include "ScriptRunner.h"

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "../../platform/protocols/BootCheckSignal.h"
#include "../../scenario_script/ScenarioWords.h"
#include "../SearchWithoutBuffer.h"
#include "../doubles/AcpiSupportDouble.h"
#include "../doubles/DeviceHandles.h"
#include "../doubles/PlatformControlDouble.h"
#include "../doubles/PlatformDataDouble.h"
#include "../doubles/SimplePointerDouble.h"
#include "../doubles/SmmControl2Double.h"
#include "../doubles/TextInputExDouble.h"

namespace hostfw {

namespace {

// The Setup variable as the harness writes it: its vendor GUID, attributes,
// usual size and the two options' offsets.
constexpr EFI_GUID SetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr uint32_t SetupAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr size_t SetupOptionAOffset = 48;
constexpr size_t SetupOptionBOffset = 49;

// The harness's ACPI support doubles hand out table handles from here.
constexpr UINTN FirstAcpiTableHandle = 0xA001;
constexpr size_t MaxKeyboards = 4; // as many doubles as the harness keeps
constexpr UINT16 HotkeyScanCode = 0x23;

// The bytes of the platform data area the EC platform driver writes, as the
// harness's area report lists them.
constexpr size_t WrittenAreaOffsets[] = {0x11, 0x12, 0x13, 0x8A, 0xB7};

// The registers the meddler of the fake PCH changes: the mailbox pad's SMI
// enable (GPP_E pad 15), group 0's SMI enable and I/O traps 0 and 1.
constexpr uint8_t MailboxPadPort = 0xAE;
constexpr uint16_t MailboxPadOffset = 0x1A8;
constexpr uint32_t MailboxPadBit = 1u << 15;
constexpr uint8_t Group0Port = 0xAF;
constexpr uint16_t Group0Offset = 0x1A0;
constexpr uint8_t TrapPort = 0x89;
constexpr uint16_t Trap0Offset = 0x1E80;
constexpr uint16_t Trap1Offset = 0x1E88;
constexpr uint32_t MeddledGroup0 = 0xDEAD0000;
constexpr uint32_t MeddledTrap1Bits = 0x44440000;
constexpr uint64_t MailboxPadAddress =
    PchModel::PcrBase | (uint64_t{MailboxPadPort} << 16) | MailboxPadOffset;

struct KeyboardHandle {
  EFI_HANDLE Handle = nullptr;
  std::unique_ptr<SimplePointerDouble> Pointer;
  std::unique_ptr<TextInputExDouble> Keys;
};

} // namespace

// What the words build up from one to the next: the doubles they installed.
struct ScriptRunner::World {
  World(Simulator &S, ScriptImages I, ScriptMachine M) : Sim(S), Images(std::move(I)), Machine(M) {}

  Simulator &Sim;
  ScriptImages Images;
  ScriptMachine Machine;
  std::string Problem; // why the step that failed could not be done

  size_t SetupSize = ScenarioSetupSize;
  std::vector<std::optional<uint8_t>> PollPattern;
  uint8_t Flags[ScenarioFlags] = {};
  uint8_t AreaFill = 0;
  uint8_t InstalledFill = 0; // the fill of the area the platform double holds

  std::unique_ptr<PlatformDataDouble> Data;
  std::unique_ptr<PlatformControlDouble> Control;
  std::deque<AcpiSupportDouble> Acpi;
  std::deque<SmmControl2Double> Smm;
  std::deque<KeyboardHandle> Keyboards;
  KeyboardHandle Console;      // the firmware's own, with OvmfConsole
  bool ConsoleWatched = false; // watch-keyboards: its notifications run at key
  DeviceHandles Devices{Sim.Firmware()};
  int SignalInterface = 0; // only the installation matters

  Firmware &Fw() { return Sim.Firmware(); }
  bool Fail(std::string Why) {
    Problem = std::move(Why);
    return false;
  }
};

namespace {

using World = ScriptRunner::World;
World &Of(void *Context) { return *static_cast<World *>(Context); }

// A word of real firmware that the simulator has nothing to carry out with.
bool Unmodelled(const ScriptValue &, void *) { return false; }

template <void (*Action)(World &)> bool Do(const ScriptValue &, void *Context) {
  Action(Of(Context));
  return true;
}

bool SetupSize(const ScriptValue &Value, void *Context) {
  Of(Context).SetupSize = Value.Number;
  return true;
}

// Bytes that are neither option differ from 0, 1 and 2, as the harness writes them.
bool Setup(const ScriptValue &Value, void *Context) {
  World &W = Of(Context);
  std::vector<uint8_t> Bytes(W.SetupSize);
  for (size_t I = 0; I < Bytes.size(); ++I)
    Bytes[I] = static_cast<uint8_t>(0xC0 | (I & 0x3F));
  if (Bytes.size() > SetupOptionAOffset)
    Bytes[SetupOptionAOffset] = Value.Items[0];
  if (Bytes.size() > SetupOptionBOffset && Value.ItemCount > 1)
    Bytes[SetupOptionBOffset] = Value.Items[1];
  W.Fw().SetVariable(u"Setup", SetupGuid, SetupAttributes, std::move(Bytes));
  return true;
}

bool Poll(const ScriptValue &Value, void *Context) {
  Of(Context).PollPattern.assign(Value.Items, Value.Items + Value.ItemCount);
  return true;
}

// Flags the word leaves out keep what they were.
bool Flags(const ScriptValue &Value, void *Context) {
  for (UINTN I = 0; I < Value.ItemCount; ++I)
    Of(Context).Flags[I] = Value.Items[I];
  return true;
}

bool AreaFill(const ScriptValue &Value, void *Context) {
  Of(Context).AreaFill = static_cast<uint8_t>(Value.Number);
  return true;
}

// The platform data protocol on one new handle, then the control protocol on another.
void InstallPlatform(World &W) {
  if (!W.Data) {
    W.Data = std::make_unique<PlatformDataDouble>();
    W.Control = std::make_unique<PlatformControlDouble>();
  }
  W.Data->FillArea(W.AreaFill);
  W.InstalledFill = W.AreaFill;
  W.Control->SetPollPattern(W.PollPattern);
  W.Control->SetFlags(W.Flags[0], W.Flags[1], W.Flags[2]);
  W.Fw().InstallProtocol(nullptr, PlatformDataProtocolGuid, W.Data->Interface());
  W.Fw().InstallProtocol(nullptr, PlatformControlProtocolGuid, W.Control->Interface());
}

void RecordMark(World &W, std::string Name, std::vector<uint64_t> Values = {}) {
  TraceEntry Mark;
  Mark.Kind = TraceKind::Mark;
  Mark.Text = std::move(Name);
  Mark.Args = std::move(Values);
  W.Sim.Recorder().Record(std::move(Mark));
}

// A mark "area" with the bytes the driver writes and the count of others changed.
bool ReportArea(const ScriptValue &, void *Context) {
  World &W = Of(Context);
  std::vector<uint64_t> Bytes;
  uint64_t OtherChanged = 0;
  // Before platform the harness reports its area untouched: all zeros.
  for (size_t Offset = 0; Offset < PlatformDataDouble::AreaSize; ++Offset) {
    uint8_t Byte = W.Data ? W.Data->AreaByte(Offset) : 0;
    bool Written = false;
    for (size_t Listed : WrittenAreaOffsets)
      Written = Written || Listed == Offset;
    if (Written)
      Bytes.push_back(Byte);
    else if (Byte != W.InstalledFill)
      ++OtherChanged;
  }
  Bytes.push_back(OtherChanged);
  RecordMark(W, "area", std::move(Bytes));
  return true;
}

void InstallAcpi(World &W) {
  W.Acpi.emplace_back(FirstAcpiTableHandle);
  W.Fw().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, W.Acpi.back().Interface());
}

void InstallSmm(World &W) {
  W.Smm.emplace_back();
  W.Fw().InstallProtocol(nullptr, EFI_SMM_CONTROL2_PROTOCOL_GUID, W.Smm.back().Interface());
}

// A keyboard's two protocols, each on the handle K holds (a new one, at first).
void AddPointer(World &W, KeyboardHandle &K) {
  K.Pointer = std::make_unique<SimplePointerDouble>();
  K.Handle = W.Fw().InstallProtocol(K.Handle, EFI_SIMPLE_POINTER_PROTOCOL_GUID, K.Pointer->Interface());
}
void AddKeys(World &W, KeyboardHandle &K, std::string Name) {
  K.Keys = std::make_unique<TextInputExDouble>(std::move(Name));
  K.Handle = W.Fw().InstallProtocol(K.Handle, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, K.Keys->Interface());
}

// A new handle, the simple pointer first; add-textin puts a text input ex
// onto the handle made last.
bool Keyboard(const ScriptValue &Value, void *Context) {
  World &W = Of(Context);
  auto Kind = static_cast<ScenarioKeyboard>(Value.Choice);
  // The text input ex of the handle made last: "double 1" on the first.
  auto AddKeysToLast = [&] { AddKeys(W, W.Keyboards.back(), "double " + std::to_string(W.Keyboards.size())); };
  if (Kind == ScenarioKeyboard::AddTextInput) {
    if (!W.Keyboards.empty() && !W.Keyboards.back().Keys)
      AddKeysToLast();
    return true;
  }
  if (W.Keyboards.size() == MaxKeyboards)
    return true;
  KeyboardHandle &K = W.Keyboards.emplace_back();
  if (Kind != ScenarioKeyboard::TextInputOnly)
    AddPointer(W, K);
  if (Kind != ScenarioKeyboard::PointerOnly)
    AddKeysToLast();
  return true;
}

// The firmware's console keyboard, when the machine has one.
void WatchKeyboards(World &W) { W.ConsoleWatched = W.Console.Keys != nullptr; }

void RemovePointers(World &W) {
  for (EFI_HANDLE Handle : W.Fw().HandlesWith(EFI_SIMPLE_POINTER_PROTOCOL_GUID))
    W.Fw().UninstallProtocol(Handle, EFI_SIMPLE_POINTER_PROTOCOL_GUID);
}

// Nothing to stop: the simulator models no PS/2 keyboard driver polling its
// 8042. Its console keyboard is the console splitter's handle, which OVMF
// keeps when the PS/2 device below the splitter goes.
void StopPs2Keyboard(World &) {}

bool HandleSearch(const ScriptValue &Value, void *Context) {
  Of(Context).Fw().AnswerNextHandleSearch(AnswerWithoutBuffer(static_cast<SearchWithoutBuffer>(Value.Choice)));
  return true;
}

// Each keyboard double's matching notifications, in the order they were installed.
void PressHotkey(World &W) {
  if (W.ConsoleWatched)
    W.Console.Keys->PressScanCode(HotkeyScanCode);
  for (KeyboardHandle &K : W.Keyboards)
    if (K.Keys)
      K.Keys->PressScanCode(HotkeyScanCode);
}

// Counted from here, as the harness's fault plan counts.
bool FailCall(const ScriptValue &Value, void *Context) {
  Faults &Plan = Of(Context).Sim.Faults();
  Plan.FailCallNumber(Value.Number == 0 ? 0 : Plan.InjectableCalls() + Value.Number);
  return true;
}

bool KbcPreset(const ScriptValue &Value, void *Context) {
  Of(Context).Sim.Hardware().Kbc.SetCommandByte(static_cast<uint8_t>(Value.Number));
  return true;
}

void ReadKbc(World &W) { RecordMark(W, "kbc-read", {W.Sim.Hardware().Kbc.CommandByte()}); }

void Pause(World &W) { W.Fw().InstallProtocol(nullptr, BootCheckPauseSignal, &W.SignalInterface); }
void Resume(World &W) { W.Fw().InstallProtocol(nullptr, BootCheckResumeSignal, &W.SignalInterface); }

void MapFakePch(World &W) { W.Sim.Hardware().Pch.SetPresent(true); }

bool GpioCfg(const ScriptValue &Value, void *Context) {
  Of(Context).Sim.Hardware().Pch.SetGpioCfg(static_cast<uint32_t>(Value.Number));
  return true;
}

// Another agent of the machine (an SMI handler) that, once the mailbox pad's
// SMI is off, changes group 0's SMI enable and the enable bits of traps 0
// and 1, as the harness's meddler does on the timer tick after it.
void ArmMeddler(World &W) {
  PchModel &Pch = W.Sim.Hardware().Pch;
  auto PadSmiOff = [](const TraceEntry &E) {
    return E.Kind == TraceKind::MmioWrite && !E.Image.empty() && E.Address == MailboxPadAddress &&
           (E.Value & MailboxPadBit) == 0;
  };
  W.Sim.Hardware().AfterAccess(PadSmiOff, [&W, &Pch] {
    uint32_t Group0 = Pch.Pcr(Group0Port, Group0Offset);
    uint32_t Trap0 = Pch.Pcr(TrapPort, Trap0Offset);
    uint32_t Trap1 = Pch.Pcr(TrapPort, Trap1Offset);
    Pch.SetPcr(Group0Port, Group0Offset, MeddledGroup0);
    Pch.SetPcr(TrapPort, Trap0Offset, Trap0 ^ 1);
    Pch.SetPcr(TrapPort, Trap1Offset, (Trap1 ^ 1) ^ MeddledTrap1Bits);
    RecordMark(W, "meddle pad-smi-off", {Group0, MeddledGroup0, Trap0, Trap0 ^ 1, Trap1, (Trap1 ^ 1) ^ MeddledTrap1Bits});
  });
}

bool Start(const ScriptValue &Value, void *Context) {
  World &W = Of(Context);
  auto Path = W.Images.find(Value.Text);
  if (Path == W.Images.end())
    return W.Fail("no such image");
  EFI_STATUS Status;
  try {
    Status = W.Sim.RunImage(Path->second, Value.Text);
  } catch (const std::exception &Error) {
    return W.Fail(Error.what());
  }
  // What the harness reports as the image's start status.
  RecordMark(W, std::string("entry ") + Value.Text, {Status});
  return true;
}

bool Wait(const ScriptValue &Value, void *Context) {
  Of(Context).Sim.RunFor(Milliseconds(Value.Number));
  return true;
}

bool Mark(const ScriptValue &Value, void *Context) {
  RecordMark(Of(Context), Value.Text);
  return true;
}

using SW = ScenarioWord;
constexpr WordHandler Handlers[] = {
    {SW::SetupSize, SetupSize},
    {SW::Setup, Setup},
    {SW::Poll, Poll},
    {SW::Flags, Flags},
    {SW::AreaFill, AreaFill},
    {SW::AreaReport, ReportArea},
    {SW::Platform, Do<InstallPlatform>},
    {SW::Acpi, Do<InstallAcpi>},
    {SW::AcpiBridge, Unmodelled},    // no ACPI table protocol of the firmware's to bridge to
    {SW::AcpiCases, Unmodelled},     // the simulator's suites run those cases on its double themselves
    {SW::AcpiInstalled, Unmodelled}, // no XSDT: the simulator's firmware publishes no ACPI tables
    {SW::Ssdt, Unmodelled},          // no fw_cfg and no ACPI tables to add the SSDT to
    {SW::Smm, Do<InstallSmm>},
    {SW::Keyboard, Keyboard},
    {SW::WatchKeyboards, Do<WatchKeyboards>},
    {SW::NoPointer, Do<RemovePointers>},
    {SW::NoPs2Keyboard, Do<StopPs2Keyboard>},
    {SW::HandleSearch, HandleSearch},
    {SW::FailCall, FailCall},
    {SW::Fresh, Unmodelled}, // a fresh scene is a fresh Simulator: each run of a script is one
    {SW::Key, Do<PressHotkey>},
    {SW::KbcPreset, KbcPreset},
    {SW::KbcRead, Do<ReadKbc>},
    {SW::Pause, Do<Pause>},
    {SW::Resume, Do<Resume>},
    {SW::FakePch, Do<MapFakePch>},
    {SW::GpioCfg, GpioCfg},
    {SW::Meddle, Do<ArmMeddler>},
    {SW::Start, Start},
    {SW::Linux, Unmodelled}, // no kernel to start
    {SW::Wait, Wait},
    {SW::Mark, Mark},
};
static_assert(BindsEveryWord(Handlers), "the simulator binds every word of the script");
constexpr ScenarioCommands Commands = BindScenarioWords(Handlers);
constexpr ScriptCommandTable CommandRows = Commands.Table();

std::string WordText(const ScriptWord &W) { return std::string(W.Name) + (W.HasValue ? "=" : "") + W.Value; }

// "" when the word can run here, else the line that says why not.
std::string CheckWord(const ScriptWord &W) {
  ScriptCall Call{};
  switch (ReadScriptWord(CommandRows, W, Call)) {
  case ScriptVerdict::Unknown: return std::string("unknown command ") + W.Name;
  case ScriptVerdict::Malformed: return "malformed word " + WordText(W) + ": " + Call.Problem;
  case ScriptVerdict::Ready: break;
  }
  if (Call.Command->Run == Unmodelled)
    return "the simulator does not carry out " + WordText(W);
  return "";
}

void SetUpMachine(World &W) {
  Machine &Hw = W.Sim.Hardware();
  Hw.Ec.SetAbsent(!W.Machine.EcPresent);
  if (W.Machine.Q35)
    W.Sim.ActAsOvmfQ35();
  if (!W.Machine.PchRegisters.empty())
    Hw.Pch.BecomeMemoryBacked(W.Machine.PchRegisters);
  if (W.Machine.OvmfConsole) {
    AddPointer(W, W.Console);
    AddKeys(W, W.Console, "firmware 1");
  }
  if (W.Machine.TestVolume) {
    W.Devices.AddBlockDevice(DevicePathBytes().PciRoot().Pci(0x1F, 0x02).Sata(0).End());
    W.Devices.AddBlockDevice(DevicePathBytes().PciRoot().Pci(0x1F, 0x02).Sata(0).HardDrive(1).End());
    // QEMU adds no default CD drive to a machine given an ide-hd device.
    if (!W.Machine.Sata17Disk)
      W.Devices.AddBlockDevice(DevicePathBytes().PciRoot().Pci(0x1F, 0x02).Sata(2).End());
  }
  if (W.Machine.Display)
    W.Devices.AddDisplay(DevicePathBytes().PciRoot().Pci(0x02, 0x00).End());
  if (W.Machine.Display && W.Machine.OvmfConsole)
    W.Devices.AddDisplay(std::nullopt);
  if (W.Machine.Sata17Disk)
    W.Devices.AddBlockDevice(DevicePathBytes().PciRoot().Pci(0x17, 0x00).Sata(0).End());
}

} // namespace

ScriptRunner::ScriptRunner(Simulator &Sim, ScriptImages Images, ScriptMachine Machine)
    : World_(std::make_unique<World>(Sim, std::move(Images), Machine)) {
  SetUpMachine(*World_);
}

ScriptRunner::~ScriptRunner() = default;

std::string ScriptRunner::Check(const std::string &Script) {
  const char *Cursor = Script.c_str();
  ScriptWord W{};
  while (NextScriptWord(Cursor, W))
    if (std::string Problem = CheckWord(W); !Problem.empty())
      return Problem;
  return "";
}

std::string ScriptRunner::Run(const std::string &Script) {
  if (std::string Problem = Check(Script); !Problem.empty())
    return Problem;
  const char *Cursor = Script.c_str();
  ScriptWord W{};
  while (NextScriptWord(Cursor, W)) {
    ScriptCall Call{};
    ReadScriptWord(CommandRows, W, Call);
    World_->Problem.clear();
    if (!Call.Command->Run(Call.Value, World_.get()))
      return "step " + WordText(W) + " failed" + (World_->Problem.empty() ? "" : ": " + World_->Problem);
  }
  return "";
}

} // namespace hostfw
