// The SMI-source guard around each report: what it saves, what the restore
// writes back after other agents changed the registers in between, and the
// pad whose SMI is off during the port traffic.
#include "BootHealthTest.h"

namespace boot_health_test {
namespace {

// A covered register as the scene reaches it: a port of the ACPI I/O block
// or a PCR register.
struct Register {
  const char *Name;
  bool Io;
  uint16_t Port;   // the I/O port, or the PCR offset
  unsigned Width;  // of the I/O port
  uint8_t PcrPort; // PCR registers only
};

constexpr Register Pm1En{"PM1_EN", true, 0x1802, 16, 0};
constexpr Register SmiEn{"SMI_EN", true, 0x1830, 32, 0};
constexpr Register Gpe0En{"GPE0_EN[127:96]", true, 0x189C, 32, 0};
constexpr Register Trap0{"I/O trap 0", false, 0x1E80, 32, 0x89};
constexpr Register Trap3{"I/O trap 3", false, 0x1E98, 32, 0x89};
constexpr Register GppA{"GPP_A SMI enable", false, 0x1A0, 32, 0xAF};
constexpr Register GppE{"GPP_E SMI enable (the pad's)", false, 0x1A8, 32, 0xAE};
constexpr Register GppI{"GPP_I SMI enable (H only)", false, 0x1A0, 32, 0xAC};

uint32_t Get(hostfw::Machine &M, const Register &R) {
  return R.Io ? M.Acpi.Register(R.Port, R.Width) : M.Pch.Pcr(R.PcrPort, R.Port);
}

void Set(hostfw::Machine &M, const Register &R, uint32_t Value) {
  if (R.Io)
    M.Acpi.SetRegister(R.Port, R.Width, Value);
  else
    M.Pch.SetPcr(R.PcrPort, R.Port, Value);
}

bool IsLeadingCommandByte(const hostfw::TraceEntry &E) {
  return E.Kind == hostfw::TraceKind::PortWrite && E.Address == EcStatusPort && E.Value == 0xFF;
}

// ---------------------------------------------------------------- restore after changes

struct ChangeCase {
  const char *Name;
  uint16_t DeviceId;
  Register Reg;
  uint32_t Before; // at the save
  uint32_t During; // written by another agent while the report is under way
  uint32_t After;  // after the restore
};

void PrintTo(const ChangeCase &C, std::ostream *Out) { *Out << C.Name << " (" << C.Reg.Name << ")"; }

class SmiSourceRestore : public BootHealthTest, public ::testing::WithParamInterface<ChangeCase> {};

// Scenario: a register changes between the save and the restore; the restore writes back what the guard covers of it.
TEST_P(SmiSourceRestore, ChangeDuringReport_UndoneWhereCovered) {
  const ChangeCase &C = GetParam();
  hostfw::Machine &M = Sim.Hardware();
  M.Pch.SetLpcDeviceId(C.DeviceId);
  Set(M, C.Reg, C.Before);
  uint32_t SeenDuring = 0;
  M.AfterAccess(IsLeadingCommandByte, [&] {
    SeenDuring = Get(M, C.Reg);
    Set(M, C.Reg, C.During);
  });
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);

  EXPECT_EQ(SeenDuring & ~PadBit, C.Before & ~PadBit) << "the save wrote the register";
  EXPECT_EQ(Get(M, C.Reg), C.After);
  if (!C.Reg.Io && C.Reg.PcrPort == 0x89) { // the trap's copy holds the value written back
    EXPECT_EQ(M.Pch.Pcr(0xEF, static_cast<uint16_t>(C.Reg.Port - 0x1E80 + 0x2750)), C.After);
  }
}

constexpr uint16_t Lp = 0x9D48;
constexpr uint16_t H = 0xA145;

INSTANTIATE_TEST_SUITE_P(
    Registers, SmiSourceRestore,
    ::testing::Values(ChangeCase{"Pm1Enable", Lp, Pm1En, 0x0121, 0x0000, 0x0121},
                      // bits 0, 1 and 5 keep their value at the restore, all others get the saved one
                      ChangeCase{"SmiEnableLiveBitsSetMeanwhile", Lp, SmiEn, 0x00004040, 0x00001023, 0x00004063},
                      ChangeCase{"SmiEnableLiveBitsClearedMeanwhile", Lp, SmiEn, 0x00004063, 0x00000000, 0x00004040},
                      ChangeCase{"Gpe0Enable", Lp, Gpe0En, 0x80000001, 0x00000000, 0x80000001},
                      // the enable bit as saved, every other bit as at the restore
                      ChangeCase{"TrapEnabledAtSave", Lp, Trap0, 0x00FF0081, 0x12340000, 0x12340001},
                      ChangeCase{"TrapDisabledAtSave", Lp, Trap3, 0x00000080, 0x00000081, 0x00000080},
                      ChangeCase{"GroupRegister", Lp, GppA, 0x00FF00FF, 0x00000000, 0x00FF00FF},
                      ChangeCase{"PadRegisterOnH", H, GppE, 0x00008001, 0xFFFFFFFF, 0x00008001},
                      ChangeCase{"LastGroupWithRegisterOnH", H, GppI, 0x00000005, 0x00000000, 0x00000005}),
    [](const ::testing::TestParamInfo<ChangeCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- save then restore

struct FamilyCase {
  const char *Name;
  uint16_t DeviceId;
  std::vector<std::pair<uint8_t, uint16_t>> Groups; // PCR port and offset of each SMI enable register
};

void PrintTo(const FamilyCase &C, std::ostream *Out) { *Out << C.Name; }

const std::vector<std::pair<uint8_t, uint16_t>> LpGroups = {
    {0xAF, 0x1A0}, {0xAF, 0x1A4}, {0xAE, 0x1A0}, {0xAE, 0x1A4}, {0xAE, 0x1A8}};
const std::vector<std::pair<uint8_t, uint16_t>> HGroups = {
    {0xAF, 0x1A0}, {0xAF, 0x1A4}, {0xAE, 0x1A0}, {0xAE, 0x1A4}, {0xAE, 0x1A8},
    {0xAE, 0x1AC}, {0xAE, 0x1B0}, {0xAE, 0x1B4}, {0xAC, 0x1A0}};

class SmiSourceGuard : public BootHealthProbeTest {};
class SmiSourceGuardFamily : public SmiSourceGuard, public ::testing::WithParamInterface<FamilyCase> {};

// Scenario: a save reads every covered register into the snapshot and writes nothing; a restore at once leaves them as they were and fills the trap copies.
TEST_P(SmiSourceGuardFamily, SaveThenRestore_SnapshotHoldsRegistersAndNothingChanges) {
  hostfw::Machine &M = Sim.Hardware();
  M.Pch.SetLpcDeviceId(GetParam().DeviceId);
  const auto &Groups = GetParam().Groups;
  M.Acpi.SetRegister(0x1802, 16, 0x0321);
  M.Acpi.SetRegister(0x1830, 32, 0xA5A5A5A7); // bits 0, 1 and 5 set
  M.Acpi.SetRegister(0x189C, 32, 0x0F0F0F0F);
  const uint32_t Traps[4] = {0x00000001, 0xFFFFFFFE, 0x80000001, 0x00010000};
  for (uint16_t I = 0; I < 4; ++I) {
    M.Pch.SetPcr(0x89, 0x1E80 + 8 * I, Traps[I]);
    M.Pch.SetPcr(0xEF, 0x2750 + 8 * I, 0xDEADBEEF);
  }
  for (size_t G = 0; G < Groups.size(); ++G)
    M.Pch.SetPcr(Groups[G].first, Groups[G].second, 0x1000u + static_cast<uint32_t>(G));
  const std::map<uint64_t, uint32_t> PcrBefore = M.Pch.PcrRegisters();

  size_t Mark = Sim.Trace().Mark();
  Probe().SaveRestoreSmiSources(1);
  EXPECT_EQ(Sim.Trace().Count([](const hostfw::TraceEntry &E) { return E.IsWrite(); }, Mark), 0u);
  const SmiSourceSnapshot &S = *Probe().SmiSourceState;
  EXPECT_EQ(S.Pm1Enable, 0x0321);
  EXPECT_EQ(S.SmiEnable, 0xA5A5A584u);
  EXPECT_EQ(S.IoTrapEnableMask, 0b0101);
  EXPECT_EQ(S.Gpe0Enable, 0x0F0F0F0Fu);
  for (size_t G = 0; G < 10; ++G) // groups without the register keep their entry: 0 from the load
    EXPECT_EQ(S.GroupSmiEnable[G], G < Groups.size() ? 0x1000u + G : 0u) << "entry " << G;

  Probe().SaveRestoreSmiSources(0);
  EXPECT_EQ(M.Acpi.Register(0x1802, 16), 0x0321u);
  EXPECT_EQ(M.Acpi.Register(0x1830, 32), 0xA5A5A5A7u);
  EXPECT_EQ(M.Acpi.Register(0x189C, 32), 0x0F0F0F0Fu);
  for (auto [Address, Value] : M.Pch.PcrRegisters()) {
    bool Copy = (Address >> 16 & 0xFF) == 0xEF;
    if (Copy)
      EXPECT_EQ(Value, Traps[((Address & 0xFFFF) - 0x2750) / 8]) << hostfw::Hex(Address);
    else
      EXPECT_EQ(Value, PcrBefore.at(Address)) << hostfw::Hex(Address);
  }
  EXPECT_EQ(M.Pch.PcrRegisters().size(), PcrBefore.size()) << "a register outside the scene was written";
}

INSTANTIATE_TEST_SUITE_P(Families, SmiSourceGuardFamily,
                         ::testing::Values(FamilyCase{"Lp", Lp, LpGroups}, FamilyCase{"H", H, HGroups},
                                           FamilyCase{"Unidentified", 0xFFFF, HGroups}),
                         [](const ::testing::TestParamInfo<FamilyCase> &Info) { return std::string(Info.param.Name); });

// Scenario: trap 0 is enabled at one save and disabled before the next; the second snapshot holds what the second save read.
TEST_F(SmiSourceGuard, SecondSave_TakesEveryFieldAfresh) {
  hostfw::Machine &M = Sim.Hardware();
  M.Pch.SetPcr(0x89, 0x1E80, 0x1);
  M.Pch.SetPcr(0xAF, 0x1A0, 0xAAAA);
  Probe().SaveRestoreSmiSources(1);
  EXPECT_EQ(Probe().SmiSourceState->IoTrapEnableMask, 0b0001);
  M.Pch.SetPcr(0x89, 0x1E80, 0x0);
  M.Pch.SetPcr(0xAF, 0x1A0, 0x5555);
  Probe().SaveRestoreSmiSources(1);
  EXPECT_EQ(Probe().SmiSourceState->IoTrapEnableMask, 0b0000);
  EXPECT_EQ(Probe().SmiSourceState->GroupSmiEnable[0], 0x5555u);
  Probe().SaveRestoreSmiSources(0);
  EXPECT_EQ(M.Pch.Pcr(0x89, 0x1E80), 0x0u);
}

// ---------------------------------------------------------------- the pad

class PadSmiMask : public BootHealthTest, public ::testing::WithParamInterface<uint32_t> {};

// Scenario: one report; the pad's SMI enable bit is clear for all the port traffic and holds its old value afterwards.
TEST_P(PadSmiMask, Report_PadBitClearDuringPortTrafficAndBackAfter) {
  Pch().SetPcr(PadPort, PadOffset, GetParam());
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);

  std::vector<size_t> PadWrites, EcAccesses;
  const auto &All = Sim.Trace().Entries();
  for (size_t I = 0; I < All.size(); ++I) {
    if (All[I].Kind == hostfw::TraceKind::MmioWrite && All[I].Address == 0xFDAE01A8)
      PadWrites.push_back(I);
    if (All[I].IsHardware() && (All[I].Address == EcDataPort || All[I].Address == EcStatusPort))
      EcAccesses.push_back(I);
  }
  ASSERT_EQ(PadWrites.size(), 2u); // the mask, then the restore
  ASSERT_FALSE(EcAccesses.empty());
  EXPECT_EQ(All[PadWrites[0]].Value, GetParam() & ~PadBit);
  EXPECT_EQ(All[PadWrites[1]].Value, GetParam());
  EXPECT_LT(PadWrites[0], EcAccesses.front());
  EXPECT_GT(PadWrites[1], EcAccesses.back());
  EXPECT_EQ(Pch().Pcr(PadPort, PadOffset), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, PadSmiMask, ::testing::Values(0xFFFFFFFFu, PadBit, 0x00000000u, 0x00007FFFu),
                         [](const ::testing::TestParamInfo<uint32_t> &Info) { return hostfw::Hex(Info.param); });

} // namespace
} // namespace boot_health_test
