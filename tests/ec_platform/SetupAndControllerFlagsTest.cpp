// The Setup options and controller flags: the calls on the two platform
// tables in their order, the poll and its bound, and the bytes and bits the
// platform data area ends with.
#include <optional>

#include "EcPlatformScene.h"

namespace ec_platform_test {
namespace {

using hostfw::Hex;
using hostfw::Service;
using testing_support::CallOf;

constexpr size_t FlagA = 0x11, FlagB = 0x12, FlagC = 0x13, OptionABit = 0x8A, OptionBBit = 0xB7;

const CallOf GetArea{Service::GetPlatformDataArea};

std::vector<CallOf> OptionCalls(uint8_t A, uint8_t B) {
  return {{Service::SetOptionA, {A}}, GetArea, {Service::SetOptionB, {B}}, GetArea};
}

// PollPending's byte as the member found it and as it left it.
CallOf Poll(uint8_t Wrote) { return {Service::PollPending, {1, Wrote}}; }
CallOf Flag(Service Member, uint8_t Value) { return {Member, {}, Value}; }

class SetupSyncTest : public EcPlatformScene {
protected:
  void SetUp() override { InstallPlatformProtocols(); }
  std::vector<CallOf> PlatformCalls() const { return CallsAmong(PlatformMembers); }
};

// ---------------------------------------------------------------- options, poll, flags

struct SyncCase {
  const char *Name;
  uint8_t OptionA, OptionB;
  std::vector<std::optional<uint8_t>> PollWrites; // what PollPending writes per call, the last repeating
  std::vector<CallOf> PollCalls;                  // the PollPending calls expected
  uint8_t Flags[3];                               // GetFlagA, GetFlagB, GetFlagC results
  uint8_t AreaFill;                               // every area byte before the entry
  uint8_t Expected[5];                            // area bytes 0x11, 0x12, 0x13, 0x8A, 0xB7 after it
};

void PrintTo(const SyncCase &C, std::ostream *Out) { *Out << C.Name; }

class SyncCaseTest : public SetupSyncTest, public ::testing::WithParamInterface<SyncCase> {};

const CallOf PollDone = Poll(0);
const CallOf PollPending1 = Poll(1);
const std::vector<CallOf> PollToBound(6, PollPending1);

// Scenario: Setup options, a poll pattern and flag results; the exact calls on both tables, and the area as it ends.
TEST_P(SyncCaseTest, Sync_CallsInOrderAndAreaBits) {
  const SyncCase &C = GetParam();
  SetSetupOptions(C.OptionA, C.OptionB);
  Control.SetPollPattern(C.PollWrites);
  Control.SetFlags(C.Flags[0], C.Flags[1], C.Flags[2]);
  Data.FillArea(C.AreaFill);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);

  std::vector<CallOf> Expected = OptionCalls(C.OptionA, C.OptionB);
  Expected.push_back({Service::Prepare});
  Expected.insert(Expected.end(), C.PollCalls.begin(), C.PollCalls.end());
  const Service Flags[] = {Service::GetFlagA, Service::GetFlagB, Service::GetFlagC};
  for (size_t I = 0; I < 3; ++I) {
    Expected.push_back(Flag(Flags[I], C.Flags[I]));
    Expected.push_back(GetArea);
  }
  EXPECT_EQ(PlatformCalls(), Expected);
  size_t Offsets[] = {FlagA, FlagB, FlagC, OptionABit, OptionBBit};
  for (size_t I = 0; I < 5; ++I)
    EXPECT_EQ(Data.AreaByte(Offsets[I]), C.Expected[I]) << "area byte " << Hex(Offsets[I]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncCaseTest,
    ::testing::Values(
        SyncCase{"Options0And0PollAtOnce", 0, 0, {0}, {PollDone}, {1, 1, 1}, 0x00, {1, 1, 1, 0x01, 0x00}},
        SyncCase{"Options1And1PollThird",
                 1,
                 1,
                 {1, 1, 0},
                 {PollPending1, PollPending1, PollDone},
                 {2, 0, 1},
                 0xFF,
                 {0, 0, 1, 0xFE, 0xFF}},
        // Raw option bytes reach the control protocol; the poll runs to its bound of six.
        SyncCase{"Options2And2PollNeverDone", 2, 2, {1}, PollToBound, {0, 1, 2}, 0xAA, {0, 1, 0, 0xAB, 0xAB}},
        // A PollPending that writes nothing finds "still pending" every time.
        SyncCase{"OptionsFFAnd80PollWritesNothing",
                 0xFF,
                 0x80,
                 {std::nullopt},
                 PollToBound,
                 {0xFF, 1, 0},
                 0x55,
                 {0, 1, 0, 0x55, 0x55}},
        SyncCase{"Options1And0PollSecond",
                 1,
                 0,
                 {2, 0},
                 {Poll(2), PollDone},
                 {1, 1, 0xFF},
                 0x55,
                 {1, 1, 0, 0x54, 0x54}}),
    [](const ::testing::TestParamInfo<SyncCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- the Setup variable

struct SetupCase {
  const char *Name;
  std::optional<size_t> Size; // nullopt: no Setup variable
  uint8_t OptionA, OptionB;   // at bytes 48 and 49 where the variable has them
  uint8_t Passed[2];          // what SetOptionA and SetOptionB receive
};

void PrintTo(const SetupCase &C, std::ostream *Out) { *Out << C.Name; }

class SetupCaseTest : public SetupSyncTest, public ::testing::WithParamInterface<SetupCase> {};

// Scenario: Setup is missing, too short, just long enough, full or too long; unreadable options count as zero.
TEST_P(SetupCaseTest, Setup_ReadIntoBufferOrZero) {
  const SetupCase &C = GetParam();
  if (C.Size) {
    std::vector<uint8_t> Bytes(*C.Size, 0x77);
    for (size_t At : {size_t{48}, size_t{49}})
      if (At < Bytes.size())
        Bytes[At] = At == 48 ? C.OptionA : C.OptionB;
    SetSetup(Bytes);
  }
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  auto Reads = Sim.Trace().Calls(Service::GetVariable);
  ASSERT_EQ(Reads.size(), 1u);
  // The name, the GUID, no attributes pointer, and the whole buffer's size.
  EXPECT_EQ(Reads[0].Text, "Setup");
  ASSERT_TRUE(Reads[0].Guid);
  EXPECT_TRUE(GuidEquals(*Reads[0].Guid, driver_facts::SetupGuid));
  EXPECT_EQ(Reads[0].Args, (std::vector<uint64_t>{0, driver_facts::SetupBufferSize}));
  std::vector<CallOf> Options = PlatformCalls();
  Options.resize(4, CallOf{Service::Unmodelled}); // a missing call shows
  EXPECT_EQ(Options, OptionCalls(C.Passed[0], C.Passed[1]));
  EXPECT_EQ(Data.AreaByte(OptionABit), C.Passed[0] == 1 ? 0 : 1);
  EXPECT_EQ(Data.AreaByte(OptionBBit), C.Passed[1] == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SetupCaseTest,
                         ::testing::Values(SetupCase{"Missing", std::nullopt, 0, 0, {0, 0}},
                                           SetupCase{"Empty", 0, 0, 0, {0, 0}},
                                           SetupCase{"Size49", 49, 1, 0, {0, 0}},
                                           SetupCase{"Size50", 50, 1, 2, {1, 2}},
                                           SetupCase{"Size3370", 3370, 2, 0, {2, 0}},
                                           SetupCase{"Size3371", 3371, 1, 1, {0, 0}}),
                         [](const ::testing::TestParamInfo<SetupCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// Scenario: GetVariable fails on a Setup that exists; the options count as zero and the pass goes on.
TEST_F(SetupSyncTest, Setup_ReadFailsOptionsZero) {
  SetSetupOptions(1, 1);
  Sim.Faults().FailNth(Service::GetVariable, 1, EFI_DEVICE_ERROR);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  std::vector<CallOf> Options = PlatformCalls();
  Options.resize(4, CallOf{Service::Unmodelled}); // a missing call shows
  EXPECT_EQ(Options, OptionCalls(0, 0));
}

// ---------------------------------------------------------------- missing protocols

class MissingPlatformProtocolTest : public EcPlatformScene {};

// Scenario: only the data protocol exists; the option bits are written, nothing else is called, the flag bytes keep their value.
TEST_F(MissingPlatformProtocolTest, NoControlProtocol_OptionBitsOnly) {
  Sim.Firmware().InstallProtocol(nullptr, PlatformDataProtocolGuid, Data.Interface());
  Data.FillArea(0xAA);
  SetSetupOptions(0, 0);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(CallsAmong(PlatformMembers), (std::vector<CallOf>{GetArea, GetArea}));
  EXPECT_EQ(Data.AreaByte(OptionABit), 0xAB);
  EXPECT_EQ(Data.AreaByte(OptionBBit), 0xAA);
  for (size_t Flag : {FlagA, FlagB, FlagC})
    EXPECT_EQ(Data.AreaByte(Flag), 0xAA);
}

// Scenario: only the control protocol exists; every control call is made in order and no area is fetched.
TEST_F(MissingPlatformProtocolTest, NoDataProtocol_ControlCallsOnly) {
  Sim.Firmware().InstallProtocol(nullptr, PlatformControlProtocolGuid, Control.Interface());
  Control.SetFlags(1, 0, 1);
  SetSetupOptions(2, 1);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(CallsAmong(PlatformMembers),
            (std::vector<CallOf>{{Service::SetOptionA, {2}}, {Service::SetOptionB, {1}}, {Service::Prepare}, PollDone,
                                 Flag(Service::GetFlagA, 1), Flag(Service::GetFlagB, 0), Flag(Service::GetFlagC, 1)}));
}

unsigned NoAreaFetches = 0;
UINT8 *EFIAPI FetchNoArea() {
  ++NoAreaFetches;
  return nullptr;
}

// Scenario: the data protocol hands out no area; each write fetches afresh and is skipped, and every control call is still made.
TEST_F(MissingPlatformProtocolTest, NullArea_WritesSkippedControlCallsMade) {
  InstallPlatformProtocols();
  Data.Interface()->GetPlatformDataArea = FetchNoArea;
  NoAreaFetches = 0;
  Control.SetFlags(1, 1, 1);
  SetSetupOptions(0, 1);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(NoAreaFetches, 5u);
  EXPECT_EQ(CallsAmong(PlatformMembers),
            (std::vector<CallOf>{{Service::SetOptionA, {0}}, {Service::SetOptionB, {1}}, {Service::Prepare}, PollDone,
                                 Flag(Service::GetFlagA, 1), Flag(Service::GetFlagB, 1), Flag(Service::GetFlagC, 1)}));
}

} // namespace
} // namespace ec_platform_test
