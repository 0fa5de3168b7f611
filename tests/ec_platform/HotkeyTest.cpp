// The hotkey: armed on the first console handle that carries both the
// simple pointer and the text-input-ex protocols, at start-up or at a later
// installation, and one software SMI per matching keystroke.
#include "EcPlatformScene.h"

namespace ec_platform_test {
namespace {

using hostfw::Service;

constexpr UINT16 HotkeyScanCode = 0x23;
// Scan code 0x23, no character, no shift or toggle state.
const std::vector<uint64_t> HotkeyKeyData = {0x23, 0, 0, 0};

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
    EXPECT_EQ(T.Command, 0xA5);
    EXPECT_EQ(T.Data, 1);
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
