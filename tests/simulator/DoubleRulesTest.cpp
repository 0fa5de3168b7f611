// The rules the simulator's doubles share with the OVMF harness's: the
// ACPI support service's handles, removal and checksum, and a keyboard's key
// matching. The harness runs the same ACPI support cases in real firmware
// (the Ovmf.DoubleRules.AcpiSupportCases scenario).
#include <gtest/gtest.h>

#include "double_rules/AcpiSupportCases.h"
#include "hostfw/doubles/AcpiSupportDouble.h"
#include "hostfw/doubles/TextInputExDouble.h"

namespace {

constexpr UINTN FirstHandle = 0x40;

const UINT8 *CopyOf(VOID *Context, UINTN Handle) {
  const auto &Tables = static_cast<hostfw::AcpiSupportDouble *>(Context)->Tables();
  auto It = Tables.find(Handle);
  return It == Tables.end() ? nullptr : It->second.data();
}

// Scenario: the shared sequence of SetAcpiTable calls on the simulator's double; each answer is the rules' answer.
TEST(DoubleRules, AcpiSupport_SharedCases) {
  hostfw::Simulator Sim;
  hostfw::AcpiSupportDouble Acpi(FirstHandle);
  AcpiSupportCaseResult Results[AcpiSupportCaseCount];
  RunAcpiSupportCases({Acpi.Interface(), FirstHandle, &Acpi, CopyOf}, Results);
  for (const AcpiSupportCaseResult &R : Results)
    EXPECT_EQ(R.Difference, nullptr) << R.Name << ": " << R.Difference << " (status " << std::hex << R.Status
                                     << ", handle " << R.HandleOut << ")";
}

EFI_STATUS EFIAPI CountKey(EFI_KEY_DATA *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OtherFunction(EFI_KEY_DATA *) { return EFI_UNSUPPORTED; }

struct KeyCase {
  const char *Name;
  EFI_KEY_DATA Registered;
  EFI_KEY_DATA Pressed;
  bool Matches;
};

constexpr UINT32 ShiftValid = EFI_SHIFT_STATE_VALID;
constexpr UINT8 ToggleValid = EFI_TOGGLE_STATE_VALID;

const KeyCase KeyCases[] = {
    {"same-scan-code", {{0x23, 0}, {0, 0}}, {{0x23, 0}, {0, 0}}, true},
    {"other-scan-code", {{0x23, 0}, {0, 0}}, {{0x24, 0}, {0, 0}}, false},
    {"other-character", {{0x23, 0}, {0, 0}}, {{0x23, 'a'}, {0, 0}}, false},
    {"shift-ignored-unless-valid", {{0x23, 0}, {0x01, 0}}, {{0x23, 0}, {ShiftValid | 0x02, 0}}, true},
    {"shift-compared-when-valid", {{0x23, 0}, {ShiftValid | 0x01, 0}}, {{0x23, 0}, {ShiftValid | 0x02, 0}}, false},
    {"shift-equal-when-valid", {{0x23, 0}, {ShiftValid | 0x01, 0}}, {{0x23, 0}, {ShiftValid | 0x01, 0}}, true},
    {"toggle-ignored-unless-valid", {{0x23, 0}, {0, 0x01}}, {{0x23, 0}, {0, ToggleValid | 0x02}}, true},
    {"toggle-compared-when-valid", {{0x23, 0}, {0, ToggleValid | 0x01}}, {{0x23, 0}, {0, ToggleValid | 0x02}}, false},
};

// Scenario: one registration, one keystroke per case; the notification runs exactly when the rule says the key matches.
TEST(DoubleRules, KeyMatching_Table) {
  for (const KeyCase &C : KeyCases) {
    hostfw::Simulator Sim;
    hostfw::TextInputExDouble Keyboard;
    EFI_KEY_DATA Registered = C.Registered;
    VOID *Handle = nullptr;
    ASSERT_EQ(Keyboard.Interface()->RegisterKeyNotify(Keyboard.Interface(), &Registered, CountKey, &Handle),
              EFI_SUCCESS);
    EXPECT_EQ(Keyboard.Press(C.Pressed).size(), C.Matches ? 1u : 0u) << C.Name;
  }
}

// Scenario: the same key data with the same function registers once and gets its handle again; another function is another registration.
TEST(DoubleRules, KeyRegistration_SamePairOnce) {
  hostfw::Simulator Sim;
  hostfw::TextInputExDouble Keyboard;
  EFI_KEY_DATA Key{{0x23, 0}, {0, 0}};
  VOID *First = nullptr, *Again = nullptr, *Other = nullptr;
  auto *Ex = Keyboard.Interface();
  ASSERT_EQ(Ex->RegisterKeyNotify(Ex, &Key, CountKey, &First), EFI_SUCCESS);
  ASSERT_EQ(Ex->RegisterKeyNotify(Ex, &Key, CountKey, &Again), EFI_SUCCESS);
  ASSERT_EQ(Ex->RegisterKeyNotify(Ex, &Key, OtherFunction, &Other), EFI_SUCCESS);
  EXPECT_EQ(Again, First);
  EXPECT_NE(Other, First);
  EXPECT_EQ(Keyboard.Press(Key).size(), 2u);
}

} // namespace
