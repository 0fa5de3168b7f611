// PCH family identification, its cache, the GPIO group tables and the
// PCH address forms, exercised through a freshly loaded chipset probe.
#include <array>

#include "chipset/PchAddress.h"
#include "support/ChipsetProbeTest.h"

namespace {

// Bus 0, device 31, function 0, offset 2 in the memory-mapped PCI configuration space: 0xE0000000
// + (31 << 15) + 2. The first entry of the address test at the end derives the same number.
constexpr uint64_t LpcDeviceIdAddress = 0xE00F8002;

class ChipsetTest : public testing_support::ChipsetProbeTest {
protected:
  // Counts over the whole trace rather than from a mark, so expectations within one test add up.
  // The width is part of the match: a read of another size at this address is not counted.
  size_t DeviceIdReads() const {
    return Sim.Trace().Count([](const hostfw::TraceEntry &E) {
      return E.Kind == hostfw::TraceKind::MmioRead && E.Address == LpcDeviceIdAddress && E.Width == 16;
    });
  }
};

// ---------------------------------------------------------------- device-ID sets

struct DeviceIdCase {
  uint16_t DeviceId;
  PchSeries Expected;
};

// Each range runs two IDs past both ends of its set, so the first and last members are tested
// against their neighbours. That gives 21 + 13 + 5 = 39 cases. No ID may appear twice, because the
// test names are made from the IDs and GoogleTest requires unique names.
std::vector<DeviceIdCase> DeviceIdCases() {
  std::vector<DeviceIdCase> Cases;
  // H: 0xA140..0xA14B and 0xA14D..0xA150; LP: 0x9D40..0x9D43, 0x9D46, 0x9D48.
  for (uint16_t Id = 0xA13E; Id <= 0xA152; ++Id)
    Cases.push_back({Id, (Id >= 0xA140 && Id <= 0xA150 && Id != 0xA14C) ? PchSeriesH : PchSeriesUnknown});
  const std::array<uint16_t, 6> Lp = {0x9D40, 0x9D41, 0x9D42, 0x9D43, 0x9D46, 0x9D48};
  // The gaps 0x9D44, 0x9D45 and 0x9D47 come out as unknown here, as do the IDs outside
  // 0x9D40..0x9D48.
  for (uint16_t Id = 0x9D3E; Id <= 0x9D4A; ++Id)
    Cases.push_back({Id, std::find(Lp.begin(), Lp.end(), Id) != Lp.end() ? PchSeriesLp : PchSeriesUnknown});
  // 0x1D40 and 0x9C40 each differ from the LP ID 0x9D40 in a single hex digit, so a comparison
  // that dropped part of the high byte would show up.
  for (uint16_t Id : {0x0000, 0x8086, 0xFFFF, 0x1D40, 0x9C40})
    Cases.push_back({Id, PchSeriesUnknown});
  return Cases;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// DeviceIdCase.
void PrintTo(const DeviceIdCase &C, std::ostream *Out) { *Out << std::hex << C.DeviceId; }

class DeviceIdSetTest : public ChipsetTest, public ::testing::WithParamInterface<DeviceIdCase> {};

// Scenario: the LPC bridge answers with one device ID; the family follows the sets, gaps included.
TEST_P(DeviceIdSetTest, Family_FollowsDeviceIdSets) {
  Sim.Hardware().Pch.SetLpcDeviceId(GetParam().DeviceId);
  EXPECT_EQ(Probe().GetPchSeries(), GetParam().Expected);
  // Holds for unknown IDs as well: a failed identification leaves the cache at the value it was
  // loaded with.
  EXPECT_EQ(*Probe().PchSeriesCache, GetParam().Expected);
  EXPECT_EQ(DeviceIdReads(), 1u);
}

INSTANTIATE_TEST_SUITE_P(AllIds, DeviceIdSetTest, ::testing::ValuesIn(DeviceIdCases()),
                         [](const ::testing::TestParamInfo<DeviceIdCase> &Info) {
                           char Name[16];
                           std::snprintf(Name, sizeof Name, "Id%04X", Info.param.DeviceId);
                           return std::string(Name);
                         });

// Checks the expectations themselves, without a probe: 0xA140..0xA150 is 17 IDs, less the gap
// 0xA14C. An edit to the ranges that loses a member fails here, even if the probe agrees with it.
TEST(DeviceIdSets, SetSizes_SixteenHAndSixLp) {
  unsigned H = 0, Lp = 0;
  for (const DeviceIdCase &C : DeviceIdCases()) {
    H += C.Expected == PchSeriesH;
    Lp += C.Expected == PchSeriesLp;
  }
  EXPECT_EQ(H, 16u);
  EXPECT_EQ(Lp, 6u);
}

// ---------------------------------------------------------------- cache

// Scenario: an LP PCH; only the first call reads the device ID.
TEST_F(ChipsetTest, Cache_ReadsDeviceIdOnceFamilyKnown) {
  Sim.Hardware().Pch.SetLpcDeviceId(0x9D48);
  EXPECT_EQ(*Probe().PchSeriesCache, PchSeriesUnknown); // 3 at load
  for (int Call = 0; Call < 3; ++Call)
    EXPECT_EQ(Probe().GetPchSeries(), PchSeriesLp);
  EXPECT_EQ(DeviceIdReads(), 1u);
}

// Scenario: no device answers (0xFFFF); every call reads again until the family is known.
TEST_F(ChipsetTest, Cache_UnidentifiedReadsAgainUntilKnown) {
  Sim.Hardware().Pch.SetLpcDeviceId(0xFFFF);
  EXPECT_EQ(Probe().GetPchSeries(), PchSeriesUnknown);
  EXPECT_EQ(*Probe().PchSeriesCache, PchSeriesUnknown);
  EXPECT_EQ(Probe().GetPchSeries(), PchSeriesUnknown);
  // The unknown value also means "not read yet", so a failed lookup is not remembered and both
  // calls went to the device.
  EXPECT_EQ(DeviceIdReads(), 2u);

  Sim.Hardware().Pch.SetLpcDeviceId(0xA145);
  EXPECT_EQ(Probe().GetPchSeries(), PchSeriesH);
  EXPECT_EQ(Probe().GetPchSeries(), PchSeriesH);
  // Two reads from the unknown phase plus one that found 0xA145; the last call was answered from
  // the cache.
  EXPECT_EQ(DeviceIdReads(), 3u);
}

// Scenario: two scenarios in a row; the second load starts from a cache of 3 again.
TEST(ChipsetFreshLoad, EachScenario_StartsWithCacheUnknown) {
  for (uint16_t Id : {uint16_t{0x9D48}, uint16_t{0xA140}}) {
    // Declared inside the loop so that each pass has its own simulator and load. The first pass
    // leaves its cache at LP; if that value survived, the check before the second pass's first
    // call would fail.
    hostfw::Simulator Sim;
    Sim.Hardware().Pch.SetLpcDeviceId(Id);
    auto *Api = &testing_support::LoadProbe<ChipsetProbeApi>(Sim, ChipsetProbePath, "ChipsetProbe");
    ASSERT_NE(Api, nullptr);
    EXPECT_EQ(*Api->PchSeriesCache, PchSeriesUnknown);
    EXPECT_EQ(Api->GetPchSeries(), Id == 0x9D48 ? PchSeriesLp : PchSeriesH);
  }
}

// ---------------------------------------------------------------- tables

using Row = std::array<uint32_t, 15>;
// Expected in fields 8 to 11 of LP's two 0xAC rows and of the 0xAD row in both families. H's 0xAC
// row has ordinary offsets there.
constexpr uint32_t N = 0xFFFFFFFF;

// Transcribed from the PCH datasheet's group layout, field order as GpioGroupInfo.
const std::vector<Row> ExpectedLp = {
    {0xAF, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0xA0, 0xA4, 0x400, 24},
    {0xAF, 0x30, 0xD4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0xA8, 0xAC, 0x4C0, 24},
    {0xAE, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0xA0, 0xA4, 0x400, 24},
    {0xAE, 0x30, 0xD4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0xA8, 0xAC, 0x4C0, 24},
    {0xAE, 0x40, 0xD8, 0x108, 0x128, 0x148, 0x168, 0x188, 0x1A8, 0x1C8, 0x1E8, 0xB0, 0xB4, 0x580, 24},
    {0xAC, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, N, N, N, N, 0xA0, 0xA4, 0x400, 24},
    {0xAC, 0x30, 0xD4, 0x104, 0x124, 0x144, 0x164, N, N, N, N, 0xA8, 0xAC, 0x4C0, 8},
    {0xAD, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, N, N, N, N, 0xA0, 0xA4, 0x400, 12},
};
// A row's position is its group index and its last value the pad count. Among rows with the same
// first value, field 14 grows by 8 per pad of the row before: the 13 pads at index 4 take it from
// 0x580 to 0x5E8.
const std::vector<Row> ExpectedH = {
    {0xAF, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x90, 0x94, 0x400, 24},
    {0xAF, 0x2C, 0xD4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0x98, 0x9C, 0x4C0, 24},
    {0xAE, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x90, 0x94, 0x400, 24},
    {0xAE, 0x2C, 0xD4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0x98, 0x9C, 0x4C0, 24},
    {0xAE, 0x38, 0xD8, 0x108, 0x128, 0x148, 0x168, 0x188, 0x1A8, 0x1C8, 0x1E8, 0xA0, 0xA4, 0x580, 13},
    {0xAE, 0x40, 0xDC, 0x10C, 0x12C, 0x14C, 0x16C, 0x18C, 0x1AC, 0x1CC, 0x1EC, 0xA8, 0xAC, 0x5E8, 24},
    {0xAE, 0x4C, 0xE0, 0x110, 0x130, 0x150, 0x170, 0x190, 0x1B0, 0x1D0, 0x1F0, 0xB0, 0xB4, 0x6A8, 24},
    {0xAE, 0x58, 0xE4, 0x114, 0x134, 0x154, 0x174, 0x194, 0x1B4, 0x1D4, 0x1F4, 0xB8, 0xBC, 0x768, 24},
    {0xAC, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x90, 0x94, 0x400, 11},
    {0xAD, 0x20, 0xD0, 0x100, 0x120, 0x140, 0x160, N, N, N, N, 0x90, 0x94, 0x400, 12},
};

struct TableCase {
  const char *Name;
  uint16_t DeviceId;
  const std::vector<Row> *Expected;
};

void PrintTo(const TableCase &C, std::ostream *Out) { *Out << C.Name; }

class GroupTableTest : public ChipsetTest, public ::testing::WithParamInterface<TableCase> {};

// Scenario: the family of the device ID picks the table; every value of every record is checked.
TEST_P(GroupTableTest, Table_HoldsEveryValueOfTheFamily) {
  Sim.Hardware().Pch.SetLpcDeviceId(GetParam().DeviceId);
  // Matches neither table size, so a call that leaves Count unwritten fails the size check.
  UINTN Count = 0xDEAD;
  const GpioGroupInfo *Table = Probe().GetGpioGroupTable(&Count);
  const std::vector<Row> &Expected = *GetParam().Expected;
  // Must stop the test on a mismatch, since the loop indexes Table by the expected size and would
  // run past the end of a shorter table.
  ASSERT_EQ(Count, Expected.size());
  for (size_t G = 0; G < Expected.size(); ++G) {
    // Views a record as a flat array, which relies on GpioGroupInfo being 15 consecutive 32-bit
    // fields in row order. Adding or moving a field means changing Row, both tables and the bound
    // below.
    const auto *Fields = reinterpret_cast<const uint32_t *>(&Table[G]);
    for (size_t F = 0; F < 15; ++F)
      EXPECT_EQ(Fields[F], Expected[G][F]) << "group " << G << " field " << F + 1;
  }
}

// An unidentified PCH gets the H table, not a null or empty one, so a caller cannot tell from the
// table alone that identification failed.
INSTANTIATE_TEST_SUITE_P(Families, GroupTableTest,
                         ::testing::Values(TableCase{"Lp", 0x9D48, &ExpectedLp},
                                           TableCase{"H", 0xA140, &ExpectedH},
                                           TableCase{"Unidentified", 0xA14C, &ExpectedH},
                                           TableCase{"NoDevice", 0xFFFF, &ExpectedH}),
                         [](const ::testing::TestParamInfo<TableCase> &Info) {
                           return std::string(Info.param.Name);
                         });

// ---------------------------------------------------------------- address forms

TEST(PchAddress, Forms_GiveTheDocumentedAddresses) {
  // PCI Express: bus << 20, device << 15, function << 12, so (1, 2, 3, 0x10) gives 0xE0000000 +
  // 0x100000 + 0x10000 + 0x3000 + 0x10 = 0xE0113010. PCR: 0xFD000000 + (port << 16) + offset. The
  // last case passes a port above 8 bits and an offset above 16; both are cut, so 0x1AE and
  // 0x101A8 give the same address as 0xAE and 0x1A8 instead of spilling into the neighbouring
  // bits.
  struct {
    uint32_t Actual, Expected;
  } Cases[] = {
      {PciExpressAddress(0, 31, 0, 0x02), 0xE00F8002}, {PciExpressAddress(0, 31, 2, 0x00), 0xE00FA000},
      {PciExpressAddress(0, 31, 2, 0x48), 0xE00FA048}, {PciExpressAddress(1, 2, 3, 0x10), 0xE0113010},
      {PcrAddress(0x89, 0x1E80), 0xFD891E80},          {PcrAddress(0xEF, 0x2750), 0xFDEF2750},
      {PcrAddress(0xAE, 0x1A8), 0xFDAE01A8},           {PcrAddress(0x1AE, 0x101A8), 0xFDAE01A8},
  };
  for (auto &C : Cases)
    EXPECT_EQ(C.Actual, C.Expected);
}

} // namespace
