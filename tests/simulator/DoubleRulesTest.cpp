// The rules the simulator's doubles share with the OVMF harness's: the
// ACPI support service's handles, removal and checksum, a keyboard's key
// matching, and the platform tables' slots and poll. The harness runs the
// same ACPI support cases in real firmware (the
// Ovmf.DoubleRules.AcpiSupportCases scenario); the platform rules are held
// here on their own, since no boot calls a slot or polls with a null byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "double_rules/AcpiSupportCases.h"
#include "double_rules/PlatformTableRules.h"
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

// ---------------------------------------------------------------- platform tables

std::vector<UINTN> SlotsCalled;
const VOID *LastReturnAddress;

void RecordSlot(UINTN Slot, const VOID *ReturnAddress) {
  SlotsCalled.push_back(Slot);
  LastReturnAddress = ReturnAddress;
}

// Calls every slot of Table once, in order; the slots that each call reported.
template <class Table> std::vector<UINTN> CallEverySlot() {
  Table T;
  std::memset(&T, 0, sizeof T);
  FillPlatformSlots<RecordSlot>(T);
  SlotsCalled.clear();
  for (size_t Offset = 0; Offset < sizeof T; Offset += sizeof(PLATFORM_PROTOCOL_OTHER_MEMBER)) {
    PLATFORM_PROTOCOL_OTHER_MEMBER Member;
    std::memcpy(&Member, reinterpret_cast<const UINT8 *>(&T) + Offset, sizeof Member);
    LastReturnAddress = nullptr;
    Member();
    EXPECT_NE(LastReturnAddress, nullptr) << "slot at " << Offset;
  }
  return SlotsCalled;
}

std::vector<UINTN> Slots(UINTN Count) {
  std::vector<UINTN> Out(Count);
  for (UINTN I = 0; I < Count; ++I)
    Out[I] = I;
  return Out;
}

// Scenario: both platform tables filled by the rule, every slot called once; each call names its own slot and its caller.
TEST(DoubleRules, PlatformSlots_EachCallNamesItsSlot) {
  EXPECT_EQ(CallEverySlot<PLATFORM_CONTROL_PROTOCOL>(), Slots(0x168 / 8));
  EXPECT_EQ(CallEverySlot<PLATFORM_DATA_PROTOCOL>(), Slots(0xF8 / 8));
}

constexpr UINT8 CallerSets = 0x77; // the byte as the caller hands it in
constexpr PollWrite Writes(UINT8 Value) { return {TRUE, Value}; }
constexpr PollWrite WritesNothing = {FALSE, 0};

struct PollCase {
  const char *Name;
  std::vector<PollWrite> Pattern;
  std::vector<UINT8> Seen; // the byte after each call
};

const PollCase PollCases[] = {
    {"no-pattern-settles-at-once", {}, {0, 0, 0}},
    {"in-call-order-last-repeats", {Writes(5), Writes(1), Writes(0)}, {5, 1, 0, 0}},
    {"one-entry-repeats", {Writes(1)}, {1, 1, 1}},
    {"an-entry-may-write-nothing", {WritesNothing, Writes(0)}, {CallerSets, 0, 0}},
    {"full-capacity",
     {Writes(1), Writes(2), Writes(3), Writes(4), Writes(5), Writes(6), Writes(7), Writes(8)},
     {1, 2, 3, 4, 5, 6, 7, 8, 8}},
};

// Scenario: a pattern per case, then one call after another, each with a fresh byte; what each call leaves in it.
TEST(DoubleRules, PollPending_PatternTable) {
  for (const PollCase &C : PollCases) {
    PollPendingRule Rule;
    ASSERT_TRUE(Rule.SetPattern(C.Pattern.data(), C.Pattern.size())) << C.Name;
    std::vector<UINT8> Seen;
    for (size_t I = 0; I < C.Seen.size(); ++I) {
      UINT8 Pending = CallerSets;
      EXPECT_EQ(Rule.Poll(&Pending), EFI_SUCCESS) << C.Name;
      Seen.push_back(Pending);
    }
    EXPECT_EQ(Seen, C.Seen) << C.Name;
    EXPECT_EQ(Rule.Calls(), C.Seen.size()) << C.Name;
  }
}

// Scenario: a call with a null byte pointer, then one with a byte; the null one is refused and the first entry goes to the next.
TEST(DoubleRules, PollPending_NullByteTakesNoEntry) {
  PollPendingRule Rule;
  const PollWrite Pattern[] = {Writes(5), Writes(0)};
  ASSERT_TRUE(Rule.SetPattern(Pattern, 2));
  EXPECT_EQ(Rule.Poll(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rule.Calls(), 0u);
  UINT8 Pending = CallerSets;
  ASSERT_EQ(Rule.Poll(&Pending), EFI_SUCCESS);
  EXPECT_EQ(Pending, 5);
}

// Scenario: a pattern one entry too long after a good one; it is refused and the good one still holds, from its first entry.
TEST(DoubleRules, PollPending_TooLongPatternRefused) {
  PollPendingRule Rule;
  const PollWrite Good[] = {Writes(3), Writes(0)};
  ASSERT_TRUE(Rule.SetPattern(Good, 2));
  UINT8 Pending = CallerSets;
  Rule.Poll(&Pending);
  std::vector<PollWrite> TooLong(PollPendingRule::Capacity + 1, Writes(9));
  EXPECT_FALSE(Rule.SetPattern(TooLong.data(), TooLong.size()));
  Pending = CallerSets;
  Rule.Poll(&Pending);
  EXPECT_EQ(Pending, 0) << "the good pattern's second entry";
  ASSERT_TRUE(Rule.SetPattern(Good, 2));
  Rule.Poll(&Pending);
  EXPECT_EQ(Pending, 3) << "a new pattern starts from its first entry";
}

} // namespace
