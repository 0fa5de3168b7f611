// The fail-every-call sweep of EcPlatformDxe over the ECDT's three timings
// and the hotkey armed at once and later. The oracle is the driver's defined
// behaviour for each failure point: which service failed, in which step, at
// which of its calls there.
#include <array>
#include <optional>
#include <ostream>

#include "Sweep.h"
#include "ec_platform/HandleSearchWithoutBuffer.h"
#include "support/DriverFacts.h"
#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/PlatformControlDouble.h"
#include "hostfw/doubles/PlatformDataDouble.h"
#include "hostfw/doubles/SimplePointerDouble.h"
#include "hostfw/doubles/SmmControl2Double.h"
#include "hostfw/doubles/TextInputExDouble.h"
#include "support/Images.h"

namespace fault_sweep {
namespace {

using hostfw::Service;

// The platform control members, as the outcome lists them.
const std::map<Service, std::string> ControlMembers = {
    {Service::SetOptionA, "SetOptionA"}, {Service::SetOptionB, "SetOptionB"}, {Service::Prepare, "Prepare"},
    {Service::PollPending, "PollPending"}, {Service::GetFlagA, "GetFlagA"},   {Service::GetFlagB, "GetFlagB"},
    {Service::GetFlagC, "GetFlagC"}};

// Both options differ from the zeros that an unreadable Setup stands for.
constexpr uint8_t OptionA = 1;
constexpr uint8_t OptionB = 1;
constexpr uint8_t AreaFill = 0x5A; // bit 0 clear, so that each area write shows
constexpr std::array<size_t, 5> AreaOffsets = {0x11, 0x12, 0x13, 0x8A, 0xB7};
constexpr std::array<uint8_t, 3> Flags = {1, 2, 1}; // only exactly 1 counts
constexpr unsigned AcpiInstances = 3;
constexpr unsigned Consoles = 2;
constexpr EFI_STATUS EventFailure = EFI_OUT_OF_RESOURCES; // CreateEvent's and RegisterProtocolNotify's

UINTN FirstHandleOf(unsigned Instance) { return 0x100 * (Instance + 1); }
std::string InstanceName(unsigned Instance) { return "acpi" + std::to_string(Instance); }
std::string KeyboardName(unsigned Console) { return "keyboard" + std::to_string(Console); }
std::string StepText(size_t Step) { return "step " + std::to_string(Step) + ": "; }

// ---------------------------------------------------------------- scenarios

enum class StepKind { InstallAcpi, InstallConsole, PressHotkey };
struct SceneStep {
  StepKind Kind;
  unsigned Which; // the ACPI support instance or the console, from 0
};

struct Scenario {
  const char *Name;
  bool AcpiBefore;         // instance 0 exists before the entry
  bool ConsoleBefore;      // console 0 exists before the entry
  std::vector<SceneStep> After; // steps 1, 2, ... after the entry (step 0)
  // The hotkey's search during the entry reports success without a handle array.
  std::optional<ec_platform_test::SearchWithoutBuffer> EntrySearch = std::nullopt;
};

const std::vector<Scenario> &Scenarios() {
  using enum StepKind;
  static const std::vector<Scenario> All = {
      {"AcpiBeforeEntry_HotkeyAtOnce", true, true, {{PressHotkey, 0}}},
      // A third instance shows whether the notification is still armed.
      {"AcpiAfterEntry_HotkeyAtOnce", false, true, {{InstallAcpi, 0}, {InstallAcpi, 1}, {PressHotkey, 0}}},
      {"AcpiSecondInstance_HotkeyAtOnce", true, true, {{InstallAcpi, 1}, {InstallAcpi, 2}, {PressHotkey, 0}}},
      // A second console shows whether the hotkey's watch is still there.
      {"AcpiBeforeEntry_HotkeyLater", true, false,
       {{InstallConsole, 0}, {InstallConsole, 1}, {PressHotkey, 0}, {PressHotkey, 1}}},
      // A console is there, but the entry's search gives no array: the watch
      // arms the key at the next installation.
      {"AcpiBeforeEntry_HotkeyNoBuffer", true, true, {{InstallConsole, 1}, {PressHotkey, 0}},
       ec_platform_test::SearchWithoutBuffer::CountWithoutBuffer},
  };
  return All;
}

// ---------------------------------------------------------------- what a boot gives

struct Outcome {
  EFI_STATUS Entry = EFI_SUCCESS;
  bool Resident = true;
  std::vector<std::string> Control;          // platform control calls, options as passed
  std::vector<uint8_t> Area;                 // the area bytes of AreaOffsets at the end
  std::vector<std::string> Ecdt;             // "step 1: acpi0 0x0->0x100" for each submission
  std::vector<std::string> KeyRegistrations; // "step 0: keyboard0" for each key registered
  size_t KeysHeld = 0;                       // key notifications still registered at the end
  size_t Smis = 0;
  std::vector<std::string> Kbc; // bytes the 8042 took, "0x64=0x60"
  bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &O, std::ostream *Out) {
  auto List = [Out](const char *Name, const std::vector<std::string> &Items) {
    *Out << "\n  " << Name << ":";
    for (const std::string &I : Items)
      *Out << " [" << I << "]";
  };
  *Out << "entry " << hostfw::Hex(O.Entry) << (O.Resident ? ", resident" : ", unloaded");
  List("control", O.Control);
  *Out << "\n  area:";
  for (uint8_t B : O.Area)
    *Out << " " << hostfw::Hex(B);
  List("ecdt", O.Ecdt);
  List("keys", O.KeyRegistrations);
  *Out << "\n  keys held " << O.KeysHeld << ", smis " << O.Smis;
  List("8042", O.Kbc);
}

// One boot of a scenario with call FailingCall failing (0: none).
class Boot {
public:
  Boot(const Scenario &S, uint64_t FailingCall) : S_(S) { Sim.Faults().FailCallNumber(FailingCall); }

  hostfw::Simulator Sim; // first: the doubles below register with it
  std::vector<size_t> StepMarks;

  Outcome Run() {
    hostfw::Firmware &Fw = Sim.Firmware();
    Fw.InstallProtocol(nullptr, PlatformDataProtocolGuid, Data_.Interface());
    Fw.InstallProtocol(nullptr, PlatformControlProtocolGuid, Control_.Interface());
    Fw.InstallProtocol(nullptr, EFI_SMM_CONTROL2_PROTOCOL_GUID, Smm_.Interface());
    std::vector<uint8_t> Setup(driver_facts::SetupBufferSize, 0xEE);
    Setup[driver_facts::SetupOptionAOffset] = OptionA;
    Setup[driver_facts::SetupOptionBOffset] = OptionB;
    Fw.SetVariable(u"Setup", driver_facts::SetupGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Setup);
    Data_.FillArea(AreaFill);
    Control_.SetFlags(Flags[0], Flags[1], Flags[2]);
    if (S_.AcpiBefore)
      InstallAcpi(0);
    if (S_.ConsoleBefore)
      InstallConsole(0);

    Outcome O;
    StepMarks.push_back(Sim.Trace().Mark());
    O.Entry = RunEntry();
    RecordSubmissions(O, 0);
    for (size_t I = 0; I < S_.After.size(); ++I) {
      StepMarks.push_back(Sim.Trace().Mark());
      const SceneStep &St = S_.After[I];
      if (St.Kind == StepKind::InstallAcpi)
        InstallAcpi(St.Which);
      else if (St.Kind == StepKind::InstallConsole)
        InstallConsole(St.Which);
      else
        Keyboards_[St.Which].PressScanCode(0x23);
      RecordSubmissions(O, I + 1);
    }

    O.Resident = Sim.FindImage("EcPlatformDxe")->Loaded();
    for (const CallPoint &P : InjectableCalls(Sim.Trace(), StepMarks))
      if (P.Call.IsCallOf(Service::RegisterKeyNotify) && P.Call.Status == EFI_SUCCESS)
        O.KeyRegistrations.push_back(StepText(P.Step) + P.Call.Text);
    for (const hostfw::TraceEntry &E : Sim.Trace().Calls()) {
      auto Member = ControlMembers.find(E.Service);
      if (Member == ControlMembers.end())
        continue;
      bool Option = E.Service == Service::SetOptionA || E.Service == Service::SetOptionB;
      O.Control.push_back(Option ? Member->second + "(" + hostfw::Hex(E.Args.at(0)) + ")" : Member->second);
    }
    for (size_t Offset : AreaOffsets)
      O.Area.push_back(Data_.AreaByte(Offset));
    for (const hostfw::TextInputExDouble &K : Keyboards_)
      O.KeysHeld += K.Notifications().size();
    O.Smis = Smm_.Triggers().size();
    for (const hostfw::Kbc8042::Byte &B : Sim.Hardware().Kbc.Received())
      O.Kbc.push_back(hostfw::Hex(B.Port) + "=" + hostfw::Hex(B.Value));
    return O;
  }

private:
  EFI_STATUS RunEntry() {
    if (!S_.EntrySearch)
      return Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe");
    ec_platform_test::HandleSearchWithoutBuffer Search(Sim.Firmware(), *S_.EntrySearch);
    return Sim.RunImage(EcPlatformImagePath, "EcPlatformDxe");
  }
  void InstallAcpi(unsigned Which) {
    Sim.Firmware().InstallProtocol(nullptr, EFI_ACPI_SUPPORT_PROTOCOL_GUID, Acpi_[Which].Interface());
  }
  void InstallConsole(unsigned Which) {
    EFI_HANDLE Handle =
        Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_POINTER_PROTOCOL_GUID, Pointers_[Which].Interface());
    Sim.Firmware().InstallProtocol(Handle, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, Keyboards_[Which].Interface());
  }
  // The submissions each instance got during Step.
  void RecordSubmissions(Outcome &O, size_t Step) {
    for (unsigned I = 0; I < AcpiInstances; ++I)
      for (; Seen_[I] < Acpi_[I].Submissions().size(); ++Seen_[I]) {
        const auto &Sub = Acpi_[I].Submissions()[Seen_[I]];
        O.Ecdt.push_back(StepText(Step) + InstanceName(I) + " " + hostfw::Hex(Sub.HandleIn) + "->" +
                         hostfw::Hex(Sub.HandleOut) + (Sub.Status == EFI_SUCCESS ? "" : " " + hostfw::Hex(Sub.Status)));
      }
  }

  const Scenario &S_;
  hostfw::PlatformDataDouble Data_;
  hostfw::PlatformControlDouble Control_;
  hostfw::SmmControl2Double Smm_;
  std::array<hostfw::AcpiSupportDouble, AcpiInstances> Acpi_{
      hostfw::AcpiSupportDouble(FirstHandleOf(0)), hostfw::AcpiSupportDouble(FirstHandleOf(1)),
      hostfw::AcpiSupportDouble(FirstHandleOf(2))};
  std::array<size_t, AcpiInstances> Seen_{};
  std::array<hostfw::TextInputExDouble, Consoles> Keyboards_{hostfw::TextInputExDouble(KeyboardName(0)),
                                                          hostfw::TextInputExDouble(KeyboardName(1))};
  std::array<hostfw::SimplePointerDouble, Consoles> Pointers_;
};

// ---------------------------------------------------------------- the oracle

enum class Point {
  LocatePlatformData,
  LocatePlatformControl,
  HotkeySearch,        // LocateHandleBuffer for the simple pointer protocol
  HotkeyInterface,     // HandleProtocol for text input ex
  HotkeyRegister,      // RegisterKeyNotify
  HotkeyWatchEvent,    // CreateEvent of the text-input-ex watch
  HotkeyWatchRegister, // RegisterProtocolNotify of that watch
  SetupRead,           // GetVariable
  AcpiEvent,           // CreateEvent of the ACPI support notification
  AcpiRegister,        // RegisterProtocolNotify of it
  LocateAcpi,
  EcdtBuffer,          // AllocatePool
  EcdtSubmit,          // SetAcpiTable
  LocateSmm,
  SmiTrigger,
};

struct Failure {
  Point What;
  size_t Step;
  unsigned Ordinal; // the service's call within the step, from 1
};

// The GUID a CreateEvent's event was registered for, through the
// RegisterProtocolNotify that names that event.
std::optional<EFI_GUID> WatchedBy(const CallPoint &Create, const std::vector<CallPoint> &All) {
  for (const CallPoint &P : All)
    if (P.Call.IsCallOf(Service::RegisterProtocolNotify) && P.Call.Event == Create.Call.Event)
      return P.Call.Guid;
  return std::nullopt;
}

std::optional<Failure> Classify(const CallPoint &P, const std::vector<CallPoint> &All) {
  const Service Name = P.Call.Service;
  auto At = [&](Point What) { return std::optional<Failure>(Failure{What, P.Step, P.Ordinal}); };
  auto Watch = [&](const std::optional<EFI_GUID> &Guid, Point Acpi, Point Hotkey) -> std::optional<Failure> {
    if (Guid && GuidEquals(*Guid, EFI_ACPI_SUPPORT_PROTOCOL_GUID))
      return At(Acpi);
    if (Guid && GuidEquals(*Guid, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID))
      return At(Hotkey);
    return std::nullopt;
  };
  if (Name == Service::LocateProtocol) {
    if (Mentions(P, PlatformDataProtocolGuid))
      return At(Point::LocatePlatformData);
    if (Mentions(P, PlatformControlProtocolGuid))
      return At(Point::LocatePlatformControl);
    if (Mentions(P, EFI_ACPI_SUPPORT_PROTOCOL_GUID))
      return At(Point::LocateAcpi);
    if (Mentions(P, EFI_SMM_CONTROL2_PROTOCOL_GUID))
      return At(Point::LocateSmm);
    return std::nullopt;
  }
  if (Name == Service::CreateEvent)
    return Watch(WatchedBy(P, All), Point::AcpiEvent, Point::HotkeyWatchEvent);
  if (Name == Service::RegisterProtocolNotify)
    return Watch(P.Call.Guid, Point::AcpiRegister, Point::HotkeyWatchRegister);
  static const std::map<Service, Point> ByService = {
      {Service::LocateHandleBuffer, Point::HotkeySearch}, {Service::HandleProtocol, Point::HotkeyInterface},
      {Service::RegisterKeyNotify, Point::HotkeyRegister}, {Service::GetVariable, Point::SetupRead},
      {Service::AllocatePool, Point::EcdtBuffer}, {Service::SetAcpiTable, Point::EcdtSubmit},
      {Service::SmmTrigger, Point::SmiTrigger}};
  auto It = ByService.find(Name);
  return It == ByService.end() ? std::nullopt : At(It->second);
}

// The boot as the driver's defined behaviour gives it, with F failing.
Outcome Expected(const Scenario &S, const std::optional<Failure> &F) {
  // Ordinal counts only where one step makes several calls of a point: the
  // hotkey's lookups and registrations, one for each console tried.
  auto Fails = [&](Point What, size_t Step, std::optional<unsigned> Ordinal = std::nullopt) {
    return F && F->What == What && F->Step == Step && (!Ordinal || F->Ordinal == *Ordinal);
  };
  Outcome O;
  std::vector<unsigned> ConsolesThere;
  std::vector<unsigned> InstancesThere;
  if (S.ConsoleBefore)
    ConsolesThere.push_back(0);
  if (S.AcpiBefore)
    InstancesThere.push_back(0);

  // The hotkey: a search over the consoles, the first that takes the key arms it.
  enum class Hotkey { Unarmed, Waiting, Armed } Key = Hotkey::Unarmed;
  unsigned KeyOn = 0;
  auto TryArm = [&](size_t Step) {
    // A search without an array finds no handle, as a failed one does.
    if (Fails(Point::HotkeySearch, Step) || (Step == 0 && S.EntrySearch))
      return false;
    unsigned Lookups = 0;
    unsigned Registrations = 0;
    for (unsigned C : ConsolesThere) {
      // A handle whose lookup failed gets no RegisterKeyNotify call.
      if (Fails(Point::HotkeyInterface, Step, ++Lookups) || Fails(Point::HotkeyRegister, Step, ++Registrations))
        continue;
      Key = Hotkey::Armed;
      KeyOn = C;
      O.KeyRegistrations.push_back(StepText(Step) + KeyboardName(C));
      return true;
    }
    return false;
  };

  // The entry, step 0. A platform protocol not found skips the calls that need it.
  bool Data = !Fails(Point::LocatePlatformData, 0);
  bool Control = !Fails(Point::LocatePlatformControl, 0);
  if (!TryArm(0))
    Key = Fails(Point::HotkeyWatchEvent, 0) || Fails(Point::HotkeyWatchRegister, 0) ? Hotkey::Unarmed : Hotkey::Waiting;
  // An unreadable Setup counts as zero options.
  bool SetupRead = !Fails(Point::SetupRead, 0);
  uint8_t A = SetupRead ? OptionA : 0;
  uint8_t B = SetupRead ? OptionB : 0;
  O.Area.assign(AreaOffsets.size(), AreaFill);
  if (Control)
    O.Control = {"SetOptionA(" + hostfw::Hex(A) + ")", "SetOptionB(" + hostfw::Hex(B) + ")", "Prepare", "PollPending",
                 "GetFlagA", "GetFlagB", "GetFlagC"};
  if (Data) {
    O.Area[3] = AreaFill | (A != 1 ? 1 : 0);
    O.Area[4] = AreaFill | (B != 0 ? 1 : 0);
  }
  if (Data && Control)
    for (size_t I = 0; I < Flags.size(); ++I)
      O.Area[I] = Flags[I] == 1 ? 1 : 0;
  // Only the ACPI support notification's own failures reach the entry's
  // caller; the image is unloaded then, with the hotkey withdrawn first.
  bool AcpiWatch = !Fails(Point::AcpiEvent, 0) && !Fails(Point::AcpiRegister, 0);
  if (!AcpiWatch) {
    O.Entry = EventFailure;
    O.Resident = false;
    Key = Hotkey::Unarmed;
  }
  // Each publication: a new table under handle 0, then the same handle again,
  // always to the first instance, which the search without a key finds.
  UINTN Handle = 0;
  auto Publish = [&](size_t Step) {
    if (Fails(Point::EcdtBuffer, Step) || Fails(Point::EcdtSubmit, Step))
      return;
    UINTN Given = Handle == 0 ? FirstHandleOf(InstancesThere.front()) : Handle;
    O.Ecdt.push_back(StepText(Step) + InstanceName(InstancesThere.front()) + " " + hostfw::Hex(Handle) + "->" +
                     hostfw::Hex(Given));
    Handle = Given;
  };
  // The direct call keeps the notification armed, whatever happened.
  if (!InstancesThere.empty() && !Fails(Point::LocateAcpi, 0))
    Publish(0);
  O.Kbc = {"0x64=0x60", "0x60=0x41"};

  for (size_t I = 0; I < S.After.size(); ++I) {
    size_t Step = I + 1;
    const SceneStep &St = S.After[I];
    switch (St.Kind) {
    case StepKind::InstallAcpi:
      InstancesThere.push_back(St.Which);
      // A failed search keeps the notification armed; anything after it closes it.
      if (O.Resident && AcpiWatch && !Fails(Point::LocateAcpi, Step)) {
        Publish(Step);
        AcpiWatch = false;
      }
      break;
    case StepKind::InstallConsole:
      ConsolesThere.push_back(St.Which);
      if (O.Resident && Key == Hotkey::Waiting)
        TryArm(Step);
      break;
    case StepKind::PressHotkey:
      if (O.Resident && Key == Hotkey::Armed && KeyOn == St.Which && !Fails(Point::LocateSmm, Step) &&
          !Fails(Point::SmiTrigger, Step))
        ++O.Smis;
      break;
    }
  }
  O.KeysHeld = O.Resident && Key == Hotkey::Armed ? 1 : 0;
  return O;
}

// ---------------------------------------------------------------- the sweep

// Scenario: each scenario runs clean, then once for each of its injectable calls with that call failing; every run ends clean and as the driver's defined behaviour gives it.
TEST(FailureSweep, EcPlatformDxe_EveryCallFailedOnce) {
  SweepImage("EcPlatformDxe", Scenarios(),
             [](const Scenario &S, const CallPoint *Failed, const std::vector<CallPoint> &Clean) {
               std::optional<Failure> F;
               if (Failed != nullptr) {
                 F = Classify(*Failed, Clean);
                 EXPECT_TRUE(F) << "a call the oracle does not know";
               }
               Boot B(S, Failed ? Failed->K : 0);
               EXPECT_EQ(B.Run(), Expected(S, F));
               ExpectCleanEnd(B.Sim, Failed);
               return InjectableCalls(B.Sim.Trace(), B.StepMarks);
             });
}

} // namespace
} // namespace fault_sweep
