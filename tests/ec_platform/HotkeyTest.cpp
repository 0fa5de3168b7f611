// The hotkey: armed on the first console handle that carries both the
// simple pointer and the text-input-ex protocols, at start-up or at a later
// installation, and one software SMI per matching keystroke.
#include "EcPlatformScene.h"
#include "HandleSearchWithoutBuffer.h"

namespace ec_platform_test {
namespace {

using hostfw::Service;

using driver_facts::HotkeyScanCode;
using driver_facts::HotkeySmiCommand;
using driver_facts::HotkeySmiData;
// The hotkey's scan code, no character, no shift or toggle state.
const std::vector<uint64_t> HotkeyKeyData = {HotkeyScanCode, 0, 0, 0};

class HotkeyTest : public EcPlatformScene {
protected:
  hostfw::TextInputExDouble SecondKeyboard{"second keyboard"};
  hostfw::SimplePointerDouble SecondPointer;

  size_t KeyRegistrations() const { return CallCount(Service::RegisterKeyNotify); }
  size_t HotkeyWatches() const { return Watches(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID); }
};

// Scenario: a console at start-up; the key is registered during the entry with the exact key data, and no watch is set up.
TEST_F(HotkeyTest, ConsoleAtStart_RegisteredDuringEntryNoWatch) {
  InstallConsole();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  auto Registrations = Sim.Trace().Calls(Service::RegisterKeyNotify);
  ASSERT_EQ(Registrations.size(), 1u);
  EXPECT_EQ(Registrations[0].Text, "keyboard");
  EXPECT_EQ(Registrations[0].Args, HotkeyKeyData);
  EXPECT_TRUE(Sim.Trace().Calls(Service::UnregisterKeyNotify).empty());
  ASSERT_EQ(Keyboard.Notifications().size(), 1u);
  EXPECT_EQ(hostfw::KeyFields(Keyboard.Notifications()[0].Key), HotkeyKeyData);
  EXPECT_EQ(HotkeyWatches(), 0u);
  // Only the ACPI support notification's event was created.
  EXPECT_EQ(CallCount(Service::CreateEvent), 1u);
}

// Scenario: two consoles at start-up; only the first in handle order gets the key.
TEST_F(HotkeyTest, TwoConsoles_OnlyFirstRegistered) {
  InstallConsole();
  InstallConsole(SecondKeyboard, SecondPointer);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(Keyboard.Notifications().size(), 1u);
  EXPECT_TRUE(SecondKeyboard.Notifications().empty());
  EXPECT_EQ(KeyRegistrations(), 1u);
}

// Scenario: the first console refuses the key; the next handle is tried and takes it.
TEST_F(HotkeyTest, FirstRefuses_NextHandleTaken) {
  Keyboard.FailRegisterKeyNotify(EFI_OUT_OF_RESOURCES);
  InstallConsole();
  InstallConsole(SecondKeyboard, SecondPointer);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KeyRegistrations(), 2u);
  EXPECT_TRUE(Keyboard.Notifications().empty());
  EXPECT_EQ(SecondKeyboard.Notifications().size(), 1u);
  EXPECT_EQ(HotkeyWatches(), 0u);
}

// Scenario: the first console's text-input-ex protocol carries a null interface; that handle is passed over and the next console takes the key.
TEST_F(HotkeyTest, NullTextInputInterface_NextHandleTaken) {
  EFI_HANDLE Null = Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_POINTER_PROTOCOL_GUID, Pointer.Interface());
  Sim.Firmware().InstallProtocol(Null, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, nullptr);
  InstallConsole(SecondKeyboard, SecondPointer);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(CallCount(Service::HandleProtocol), 2u);
  EXPECT_EQ(SecondKeyboard.Notifications().size(), 1u);
  EXPECT_EQ(HotkeyWatches(), 0u);
}

// Scenario: a pointer-only handle comes first, a keyboard-only handle exists too; neither is used, and the watch is set up.
TEST_F(HotkeyTest, NoHandleWithBoth_NothingRegisteredWatchSetUp) {
  Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_POINTER_PROTOCOL_GUID, SecondPointer.Interface());
  Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, SecondKeyboard.Interface());
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KeyRegistrations(), 0u);
  EXPECT_EQ(CallCount(Service::HandleProtocol), 1u); // the pointer-only handle, asked for text input ex
  EXPECT_EQ(HotkeyWatches(), 1u);
}

// Scenario: no console at start-up; installations that leave no usable handle keep the watch, the first usable one arms the key and ends it.
TEST_F(HotkeyTest, LateConsole_RetriedAtEachInstallationUntilArmed) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(HotkeyWatches(), 1u);

  // A keyboard without a pointer on its handle: searched again, nothing to register on.
  Sim.Firmware().InstallProtocol(nullptr, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, SecondKeyboard.Interface());
  EXPECT_EQ(CallCount(Service::LocateHandleBuffer), 2u);
  EXPECT_EQ(KeyRegistrations(), 0u);
  EXPECT_EQ(HotkeyWatches(), 1u);

  size_t Mark = Sim.Trace().Mark();
  InstallConsole();
  EXPECT_EQ(CallCount(Service::LocateHandleBuffer, Mark), 1u);
  EXPECT_EQ(Keyboard.Notifications().size(), 1u);
  auto Registration = Sim.Trace().Calls(Service::RegisterKeyNotify, Mark);
  ASSERT_EQ(Registration.size(), 1u);
  EXPECT_EQ(Registration[0].Tpl, TPL_CALLBACK);
  EXPECT_EQ(HotkeyWatches(), 0u);
  EXPECT_EQ(OpenEventsOfImage(), 1u); // only the ACPI support notification's

  Mark = Sim.Trace().Mark();
  InstallConsole(SecondKeyboard, SecondPointer);
  EXPECT_EQ(CallCount(Service::LocateHandleBuffer, Mark), 0u);
  EXPECT_EQ(KeyRegistrations(), 1u);
}

// Scenario: the handle search fails at start-up; it counts as nothing registered and the watch is set up.
TEST_F(HotkeyTest, SearchFails_WatchSetUp) {
  InstallConsole();
  Sim.Faults().FailNth(Service::LocateHandleBuffer, 1, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(KeyRegistrations(), 0u);
  EXPECT_EQ(CallCount(Service::FreePool), 0u); // the failed search returned no array
  EXPECT_EQ(HotkeyWatches(), 1u);
}

// ---------------------------------------------------------------- a search without a handle array

struct SearchWithoutBufferCase {
  const char *Name;
  SearchWithoutBuffer Form;
};

void PrintTo(const SearchWithoutBufferCase &C, std::ostream *Out) { *Out << C.Name; }

class SearchWithoutBufferTest : public HotkeyTest, public ::testing::WithParamInterface<SearchWithoutBufferCase> {
protected:
  // What the hotkey does after its search: release the array, ask the handles, set up or close the watch.
  std::vector<testing_support::CallOf> AfterSearch(size_t From) const {
    return CallsAmong({Service::FreePool, Service::HandleProtocol, Service::RegisterKeyNotify, Service::CreateEvent,
                       Service::RegisterProtocolNotify, Service::CloseEvent},
                      From);
  }
  // A second console installed with the real search back: the watch, still there, arms the key on the first.
  void ExpectWatchArmsOnNextInstallation() {
    InstallConsole(SecondKeyboard, SecondPointer);
    EXPECT_EQ(Keyboard.Notifications().size(), 1u);
    EXPECT_TRUE(SecondKeyboard.Notifications().empty());
    EXPECT_EQ(HotkeyWatches(), 0u);
    EXPECT_EQ(OpenEventsOfImage(), 1u); // only the ACPI support notification's
  }
};

// Scenario: a console at start-up, but the search reports success with no handle array; no handle is asked, nothing is freed, and the watch is set up.
TEST_P(SearchWithoutBufferTest, DirectCall_CountsAsNoHandleWatchSetUp) {
  InstallConsole();
  {
    HandleSearchWithoutBuffer Search(Sim.Firmware(), GetParam().Form);
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);
    EXPECT_EQ(Search.Answered(), 1u);
  }
  // The answered search is the entry's one traced search, and a success.
  auto Searches = Sim.Trace().Calls(Service::LocateHandleBuffer);
  ASSERT_EQ(Searches.size(), 1u);
  EXPECT_EQ(Searches[0].Status, EFI_SUCCESS);
  std::vector<testing_support::CallOf> Calls = AfterSearch(0);
  std::vector<Service> Services;
  for (const testing_support::CallOf &C : Calls)
    Services.push_back(C.Service);
  // The watch's event and its registration, then the ACPI support notification's; nothing freed, no handle asked.
  ASSERT_EQ(Services, (std::vector<Service>{Service::CreateEvent, Service::RegisterProtocolNotify, Service::CreateEvent,
                                            Service::RegisterProtocolNotify}));
  EXPECT_EQ(Calls[0].Args, (std::vector<uint64_t>{EVT_NOTIFY_SIGNAL, TPL_CALLBACK, 0}));
  EXPECT_EQ(Calls[1].Event, Calls[0].Event);
  EXPECT_TRUE(Sim.Trace().Calls(Service::RegisterProtocolNotify)[0].Mentions(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID));
  EXPECT_EQ(KeyRegistrations(), 0u);
  EXPECT_EQ(HotkeyWatches(), 1u);
  ExpectWatchArmsOnNextInstallation();
}

// Scenario: the hotkey waits; at a console's installation the search reports success with no handle array; the notification asks no handle, frees nothing and leaves its event open.
TEST_P(SearchWithoutBufferTest, Notification_CountsAsNoHandleEventLeftOpen) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ASSERT_EQ(HotkeyWatches(), 1u);
  size_t Mark = Sim.Trace().Mark();
  {
    HandleSearchWithoutBuffer Search(Sim.Firmware(), GetParam().Form);
    InstallConsole();
    EXPECT_EQ(Search.Answered(), 1u);
  }
  EXPECT_EQ(AfterSearch(Mark), std::vector<testing_support::CallOf>{});
  EXPECT_EQ(HotkeyWatches(), 1u);
  EXPECT_EQ(OpenEventsOfImage(), 2u);
  ExpectWatchArmsOnNextInstallation();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SearchWithoutBufferTest,
    ::testing::Values(SearchWithoutBufferCase{"CountWithoutBuffer", SearchWithoutBuffer::CountWithoutBuffer},
                      SearchWithoutBufferCase{"NoCountNoBuffer", SearchWithoutBuffer::NoCountNoBuffer},
                      SearchWithoutBufferCase{"NothingWritten", SearchWithoutBuffer::NothingWritten}),
    [](const ::testing::TestParamInfo<SearchWithoutBufferCase> &Info) { return std::string(Info.param.Name); });

// Scenario: the watch's event cannot be created; RegisterProtocolNotify is not called and the hotkey stays unarmed, the entry still succeeds.
TEST_F(HotkeyTest, WatchEventFails_UnarmedEntrySucceeds) {
  Sim.Faults().FailNth(Service::CreateEvent, 1, EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  // The one RegisterProtocolNotify is the ACPI support notification's.
  auto Registrations = Sim.Trace().Calls(Service::RegisterProtocolNotify);
  ASSERT_EQ(Registrations.size(), 1u);
  EXPECT_TRUE(Registrations[0].Mentions(EFI_ACPI_SUPPORT_PROTOCOL_GUID));
  InstallConsole();
  EXPECT_EQ(KeyRegistrations(), 0u);
}

// ---------------------------------------------------------------- keystrokes

struct KeystrokeCase {
  const char *Name;
  EFI_TPL KeyboardTpl;
};

void PrintTo(const KeystrokeCase &C, std::ostream *Out) { *Out << C.Name; }

class KeystrokeTest : public HotkeyTest, public ::testing::WithParamInterface<KeystrokeCase> {};

// Scenario: the armed key is pressed twice and another key once; each press of the key raises exactly one SMI 0xA5/1.
TEST_P(KeystrokeTest, Keystroke_OneSmiPerPress) {
  InstallSmmControl();
  InstallConsole();
  Keyboard.SetNotifyTpl(GetParam().KeyboardTpl);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);

  EXPECT_EQ(Keyboard.PressScanCode(HotkeyScanCode), (std::vector<EFI_STATUS>{EFI_SUCCESS}));
  EXPECT_TRUE(Keyboard.PressScanCode(0x24).empty());
  EXPECT_EQ(Keyboard.PressScanCode(HotkeyScanCode), (std::vector<EFI_STATUS>{EFI_SUCCESS}));

  ASSERT_EQ(Smm.Triggers().size(), 2u);
  for (const hostfw::SmmControl2Double::Trigger &T : Smm.Triggers()) {
    EXPECT_EQ(T.Command, HotkeySmiCommand);
    EXPECT_EQ(T.Data, HotkeySmiData);
    EXPECT_EQ(T.Periodic, FALSE);
    EXPECT_EQ(T.ActivationInterval, 0u);
    EXPECT_EQ(T.Tpl, GetParam().KeyboardTpl);
  }
  // SMM control is located afresh at each keystroke.
  size_t Locates = 0;
  for (const hostfw::TraceEntry &Call : Sim.Trace().Calls(Service::LocateProtocol))
    Locates += Call.Mentions(EFI_SMM_CONTROL2_PROTOCOL_GUID) && Call.Args == std::vector<uint64_t>{0}; // no registration
  EXPECT_EQ(Locates, 2u);
}

INSTANTIATE_TEST_SUITE_P(Levels, KeystrokeTest,
                         ::testing::Values(KeystrokeCase{"AtCallback", TPL_CALLBACK},
                                           KeystrokeCase{"AtNotify", TPL_NOTIFY}),
                         [](const ::testing::TestParamInfo<KeystrokeCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// Scenario: SMM control is missing at the keystroke, or its Trigger fails; nothing more happens and the notification returns success.
TEST_F(HotkeyTest, Keystroke_SmmControlMissingOrFailingStillSuccess) {
  InstallConsole();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(Keyboard.PressScanCode(HotkeyScanCode), (std::vector<EFI_STATUS>{EFI_SUCCESS}));
  EXPECT_EQ(CallCount(Service::SmmTrigger), 0u);

  InstallSmmControl();
  Sim.Faults().FailEvery(Service::SmmTrigger, EFI_DEVICE_ERROR);
  EXPECT_EQ(Keyboard.PressScanCode(HotkeyScanCode), (std::vector<EFI_STATUS>{EFI_SUCCESS}));
  EXPECT_EQ(CallCount(Service::SmmTrigger), 1u);
}

} // namespace
} // namespace ec_platform_test
