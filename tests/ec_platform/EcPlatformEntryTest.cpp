// EcPlatformDxe's entry: service binding, the platform protocols, the
// order of its steps and the 8042 command byte with its bounded waits.
#include <functional>

#include "EcPlatformScene.h"

using hostfw::Service;
using testing_support::PortTraffic;

namespace ec_platform_test {
namespace {

using driver_facts::KbcDataPort;
using driver_facts::KbcStatusPort;
using driver_facts::KbcWaitBound;

class EcPlatformEntryTest : public EcPlatformScene {
protected:
  std::vector<std::string> KbcTraffic(size_t From = 0) { return PortTraffic(Sim.Trace(), {KbcDataPort, KbcStatusPort}, From); }
  size_t KbcStatusReads() {
    return Sim.Trace().Count([](const hostfw::TraceEntry &E) {
      return E.Kind == hostfw::TraceKind::PortRead && E.Address == KbcStatusPort;
    });
  }
};

// Scenario: a ready 8042; two bytes reach it, each wait reads the status once.
TEST_F(EcPlatformEntryTest, Kbc_WritesCommandByteWithOneReadPerWait) {
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KbcTraffic(), (std::vector<std::string>{"in8 0x64", "out8 0x64=0x60", "in8 0x64",
                                                    "out8 0x60=0x41", "in8 0x64"}));
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte(), 0x41);
  EXPECT_EQ(Sim.Hardware().Kbc.Overruns(), 0u);
}

struct KbcDelayCase {
  unsigned TakeDelay;        // status reads with input-buffer-full set after each byte
  size_t ExpectedReads;      // status reads of the whole sequence
  bool CommandByteWritten;
  bool OutputPending = false; // a byte for the host in the output buffer throughout
};

void PrintTo(const KbcDelayCase &C, std::ostream *Out) { *Out << "take delay " << C.TakeDelay; }

class KbcDelayTest : public EcPlatformEntryTest, public ::testing::WithParamInterface<KbcDelayCase> {};

// Scenario: the controller takes each byte after a delay; the waits poll until it does, within the bound.
TEST_P(KbcDelayTest, Kbc_PollsUntilTakenWithinBound) {
  Sim.Hardware().Kbc.SetTakeDelay(GetParam().TakeDelay);
  if (GetParam().OutputPending)
    Sim.Hardware().Kbc.SetOutputPending(0xFA);
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KbcStatusReads(), GetParam().ExpectedReads);
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte() == 0x41, GetParam().CommandByteWritten);
  EXPECT_EQ(Sim.Hardware().Kbc.Overruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, KbcDelayTest,
    ::testing::Values(KbcDelayCase{1, 1 + 2 + 2, true}, KbcDelayCase{7, 1 + 8 + 8, true},
                      // the last read within the bound finds the buffer empty
                      KbcDelayCase{KbcWaitBound - 1, 1 + KbcWaitBound + KbcWaitBound, true},
                      // the bound runs out after the command: the data byte is not written
                      KbcDelayCase{KbcWaitBound, 1 + KbcWaitBound, false},
                      // the waits look at input-buffer-full alone
                      KbcDelayCase{0, 3, true, true}),
    [](const ::testing::TestParamInfo<KbcDelayCase> &Info) {
      return "TakenAfter" + std::to_string(Info.param.TakeDelay) + "Reads" +
             (Info.param.OutputPending ? "WithOutputPending" : "");
    });

// Scenario: an 8042 that never takes a byte; the entry gives up after one bounded wait and writes nothing.
TEST_F(EcPlatformEntryTest, Kbc_StuckControllerGetsNoByteAndEntryReturns) {
  Sim.Hardware().Kbc.SetStuck(true);
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KbcStatusReads(), KbcWaitBound);
  EXPECT_TRUE(Sim.Hardware().Kbc.Received().empty());
}

// Scenario: every protocol the driver uses is there; the start-up steps run in their order and the 8042 comes last.
TEST_F(EcPlatformEntryTest, Entry_RunsStartUpInOrderAnd8042Last) {
  InstallPlatformProtocols();
  InstallAcpiSupport(Acpi);
  InstallConsole();
  SetSetupOptions(0, 1);
  size_t Start = Sim.Trace().Mark();
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);

  EXPECT_EQ(Sim.Trace().CallServices(Start),
            (std::vector<Service>{
                Service::LocateProtocol, Service::LocateProtocol,                                        // platform protocols
                Service::LocateHandleBuffer, Service::HandleProtocol, Service::RegisterKeyNotify, Service::FreePool, // hotkey
                Service::GetVariable,                                                             // Setup
                Service::SetOptionA, Service::GetPlatformDataArea,          //
                Service::SetOptionB, Service::GetPlatformDataArea,          //
                Service::Prepare, Service::PollPending,                  //
                Service::GetFlagA, Service::GetPlatformDataArea,            //
                Service::GetFlagB, Service::GetPlatformDataArea,            //
                Service::GetFlagC, Service::GetPlatformDataArea,            //
                Service::CreateEvent, Service::RegisterProtocolNotify,                                   // ACPI support notification
                Service::LocateProtocol, Service::AllocatePool, Service::SetMem, Service::SetAcpiTable, Service::FreePool, // ECDT
            }));
  auto Calls = Sim.Trace().Calls(Start);
  EXPECT_TRUE(Calls[0].Mentions(PlatformDataProtocolGuid));
  EXPECT_TRUE(Calls[1].Mentions(PlatformControlProtocolGuid));
  // The whole 8042 sequence comes after the last firmware call, and nothing follows it.
  EXPECT_EQ(KbcTraffic(Start), (std::vector<std::string>{"in8 0x64", "out8 0x64=0x60", "in8 0x64",
                                                        "out8 0x60=0x41", "in8 0x64"}));
  EXPECT_EQ(KbcTraffic(Calls.back().Seq), KbcTraffic(Start));
  const auto &All = Sim.Trace().Entries();
  EXPECT_EQ(All.back().Kind, hostfw::TraceKind::PortRead);
  EXPECT_EQ(All.back().Address, 0x64u);
  EXPECT_EQ(All.back().Tpl, TPL_APPLICATION);
}

// Scenario: neither platform protocol exists; nothing is called through a null interface.
TEST_F(EcPlatformEntryTest, Entry_WithoutPlatformProtocolsCallsNothingThroughNull) {
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_TRUE(CallsAmong(PlatformMembers).empty());
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte(), 0x41);
}

// ---------------------------------------------------------------- entry errors

struct EntryErrorCase {
  const char *Name;
  bool Console;          // a keyboard at start-up: the hotkey is armed, no hotkey event
  Service Failing;       // the service that fails
  unsigned Nth;          // its call that fails: the ACPI support notification's
  Service Withdrawn;     // the call that withdraws what the image had registered
  size_t Withdrawals;    // and how often
};

void PrintTo(const EntryErrorCase &C, std::ostream *Out) { *Out << C.Name; }

class EntryErrorTest : public EcPlatformEntryTest, public ::testing::WithParamInterface<EntryErrorCase> {};

// Scenario: the ACPI support notification cannot be registered; the entry returns that error, and the image it unloads leaves nothing behind.
TEST_P(EntryErrorTest, EntryError_UnloadsWithNothingDangling) {
  const EntryErrorCase &C = GetParam();
  InstallAcpiSupport(Acpi);
  if (C.Console)
    InstallConsole();
  Sim.Faults().FailNth(C.Failing, C.Nth, EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(ImageLoaded());
  EXPECT_TRUE(Sim.DanglingReferences().empty()) << testing_support::Lines(Sim.DanglingReferences());
  EXPECT_EQ(OpenEventsOfImage(), 0u);
  EXPECT_TRUE(Keyboard.Notifications().empty());
  EXPECT_EQ(CallCount(C.Withdrawn), C.Withdrawals);
  // The direct publication and the 8042 write still ran, the 8042 last.
  EXPECT_EQ(Acpi.Submissions().size(), 1u);
  EXPECT_EQ(Sim.Hardware().Kbc.CommandByte(), 0x41);
  EXPECT_EQ(KbcTraffic(Sim.Trace().Calls().back().Seq).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EntryErrorTest,
    ::testing::Values(
        EntryErrorCase{"CreateEventHotkeyArmed", true, Service::CreateEvent, 1, Service::UnregisterKeyNotify, 1},
        EntryErrorCase{"RegisterProtocolNotifyHotkeyArmed", true, Service::RegisterProtocolNotify, 1,
                       Service::UnregisterKeyNotify, 1},
        // Without a keyboard the hotkey's own event and registration come first.
        EntryErrorCase{"CreateEventHotkeyWaiting", false, Service::CreateEvent, 2, Service::CloseEvent, 1},
        // Both events: the ACPI support one, then the hotkey's.
        EntryErrorCase{"RegisterProtocolNotifyHotkeyWaiting", false, Service::RegisterProtocolNotify, 2, Service::CloseEvent, 2}),
    [](const ::testing::TestParamInfo<EntryErrorCase> &Info) { return std::string(Info.param.Name); });

// Scenario: the ACPI support event exists but its registration fails, with the hotkey waiting; both events are closed.
TEST_F(EcPlatformEntryTest, EntryError_RegistrationFailureClosesBothEvents) {
  Sim.Faults().FailNth(Service::RegisterProtocolNotify, 2, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  auto Closes = Sim.Trace().Calls(Service::CloseEvent);
  ASSERT_EQ(Closes.size(), 2u);
  EXPECT_EQ(Closes[0].Event, 2u); // the ACPI support event, at once
  EXPECT_EQ(Closes[1].Event, 1u); // the hotkey's, before the entry returns
}

// Another firmware module's timer: its notify function runs Action.
struct SceneTimer {
  std::function<void()> Action;
  static VOID EFIAPI Fire(EFI_EVENT, VOID *Context) { static_cast<SceneTimer *>(Context)->Action(); }
};

// Scenario: a console appears during the 8042 write of an entry that fails; the hotkey's watch is already withdrawn, so nothing registers into the image being unloaded.
TEST_F(EcPlatformEntryTest, EntryError_ConsoleDuringEntryNotRegistered) {
  Sim.Faults().FailNth(Service::RegisterProtocolNotify, 2, EFI_OUT_OF_RESOURCES);
  SceneTimer Timer{[this] { InstallConsole(); }};
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Sim.Firmware().CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SceneTimer::Fire, &Timer, &Event, ""),
            EFI_SUCCESS);
  ASSERT_EQ(Sim.Firmware().SetTimer(Event, TimerRelative, 10), EFI_SUCCESS); // 1 us: the first 8042 read
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Sim.Firmware().Event(Event)->Notifications, 1u);
  EXPECT_EQ(CallCount(Service::RegisterKeyNotify), 0u);
  EXPECT_TRUE(Keyboard.Notifications().empty());
  EXPECT_TRUE(Sim.DanglingReferences().empty());
}

// A second system table whose boot services record that they were used.
bool SecondTableUsed = false;
EFI_STATUS EFIAPI SecondLocateProtocol(EFI_GUID *, VOID *, VOID **Interface) {
  SecondTableUsed = true;
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

// Scenario: the entry is called again with another system table; the first binding stays in place.
TEST_F(EcPlatformEntryTest, BindServices_SecondCallChangesNothing) {
  hostfw::Image &Image = Sim.LoadImage(EcPlatformImagePath, "EcPlatformDxe");
  ASSERT_EQ(Sim.StartImage(Image), EFI_SUCCESS);

  EFI_BOOT_SERVICES OtherServices = *Sim.Firmware().BootServices();
  OtherServices.LocateProtocol = SecondLocateProtocol;
  EFI_SYSTEM_TABLE OtherTable = *Sim.Firmware().SystemTable();
  OtherTable.BootServices = &OtherServices;
  SecondTableUsed = false;
  size_t Mark = Sim.Trace().Mark();
  auto Entry = reinterpret_cast<hostfw::ImageEntryPoint>(Image.Symbol("ImageEntry"));
  EXPECT_EQ(Entry(Image.Handle(), &OtherTable), EFI_SUCCESS);
  EXPECT_FALSE(SecondTableUsed);
  // The platform protocols and the ACPI support service, all through the first table.
  EXPECT_EQ(Sim.Trace().Calls(Service::LocateProtocol, Mark).size(), 3u);
}

} // namespace
} // namespace ec_platform_test
