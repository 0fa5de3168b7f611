// The GPE number of a GPIO pad, read from the PMC's GPE routing, through a
// freshly loaded chipset probe.
#include <optional>

#include "support/ChipsetProbeTest.h"

namespace {

constexpr uint16_t LpId = 0x9D48;
constexpr uint16_t HId = 0xA145;
constexpr uint16_t UnidentifiedId = 0xA14C;

constexpr uint64_t LpcDeviceId = 0xE00F8002;
constexpr uint64_t PmcVendorId = 0xE00FA000;
constexpr uint64_t PwrmBase = 0xE00FA048;
constexpr uint64_t GpioCfgAt = 0xFE000120; // the default PWRMBASE 0xFE000000 + 0x120

constexpr GpioPad EcPad = 0x02040010; // LP, GPP_E, pad 16
constexpr UINT32 Untouched = 0xDEADBEEF;

class GpioGpeTest : public testing_support::ChipsetProbeTest {
protected:
  EFI_STATUS Resolve(GpioPad Pad) {
    Gpe = Untouched;
    return Probe().GetGpioPadGpeNumber(Pad, &Gpe);
  }
  // Addresses of the MMIO reads since Mark, in order.
  std::vector<uint64_t> MmioReads(size_t Mark = 0) const {
    std::vector<uint64_t> Out;
    for (const hostfw::TraceEntry &E : Sim.Trace().Hardware(Mark))
      if (E.Kind == hostfw::TraceKind::MmioRead)
        Out.push_back(E.Address);
    return Out;
  }
  UINT32 Gpe = Untouched;
};

// ---------------------------------------------------------------- results

struct GpeCase {
  const char *Name;
  uint16_t DeviceId;
  GpioPad Pad;
  uint32_t GpioCfg;
  EFI_STATUS Status;
  UINT32 Gpe; // Untouched on an error
};

void PrintTo(const GpeCase &C, std::ostream *Out) { *Out << C.Name; }

class GpeCaseTest : public GpioGpeTest, public ::testing::WithParamInterface<GpeCase> {};

// Scenario: one PCH, one routing, one pad; the result and the GPE as the routing gives them.
TEST_P(GpeCaseTest, Gpe_FollowsRoutingAndChecks) {
  const GpeCase &C = GetParam();
  Sim.Hardware().Pch.SetLpcDeviceId(C.DeviceId);
  Sim.Hardware().Pch.SetGpioCfg(C.GpioCfg);
  EXPECT_EQ(Resolve(C.Pad), C.Status);
  EXPECT_EQ(Gpe, C.Gpe);
  // Only a call that passes every check reads the routing.
  bool ReadRouting = Sim.Trace().Count([](const hostfw::TraceEntry &E) {
    return E.Kind == hostfw::TraceKind::MmioRead && E.Address == PmcVendorId;
  }) != 0;
  EXPECT_EQ(ReadRouting, C.Status == EFI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Pads, GpeCaseTest,
    ::testing::Values(
        // The EC's pad on LP: the field routed to GPP_E (4) gives the block.
        GpeCase{"LpAllFieldsGppA", LpId, EcPad, 0x000, EFI_SUCCESS, 111},
        GpeCase{"LpDw0", LpId, EcPad, 0x004, EFI_SUCCESS, 16},
        GpeCase{"LpDw1", LpId, EcPad, 0x040, EFI_SUCCESS, 48},
        GpeCase{"LpDw2", LpId, EcPad, 0x400, EFI_SUCCESS, 80},
        GpeCase{"LpDw0AndDw1LowerWins", LpId, EcPad, 0x044, EFI_SUCCESS, 16},
        GpeCase{"LpDw1AndDw2LowerWins", LpId, EcPad, 0x440, EFI_SUCCESS, 48},
        GpeCase{"LpOtherGroups", LpId, EcPad, 0x321, EFI_SUCCESS, 111},
        // Bits above 11 are not looked at, even a group index in bits 15..12.
        GpeCase{"LpHighBitsIgnored", LpId, EcPad, 0xFFFFF000, EFI_SUCCESS, 111},
        GpeCase{"LpHighBitsWithDw2", LpId, EcPad, 0x44444400, EFI_SUCCESS, 80},
        GpeCase{"LpGppEOnlyInBits15To12", LpId, EcPad, 0x00004000, EFI_SUCCESS, 111},
        // Pad and group bounds of the LP table.
        GpeCase{"LpGppGLastPad", LpId, 0x02060007, 0x006, EFI_SUCCESS, 7},
        GpeCase{"LpGppGPastLastPad", LpId, 0x02060008, 0x006, EFI_INVALID_PARAMETER, Untouched},
        GpeCase{"LpGpdLastPadDw2", LpId, 0x0207000B, 0x700, EFI_SUCCESS, 75},
        GpeCase{"LpGroupIndex8", LpId, 0x02080000, 0x000, EFI_INVALID_PARAMETER, Untouched},
        GpeCase{"LpHPad", LpId, 0x01040005, 0x004, EFI_UNSUPPORTED, Untouched},
        // H: the EC's LP pad is refused; H pads resolve against the H table.
        GpeCase{"HEcPad", HId, EcPad, 0x004, EFI_UNSUPPORTED, Untouched},
        GpeCase{"HGppEPad5Dw1", HId, 0x01040005, 0x040, EFI_SUCCESS, 37},
        GpeCase{"HGppEPastLastPad", HId, 0x0104000D, 0x004, EFI_INVALID_PARAMETER, Untouched},
        GpeCase{"HGpdDw0", HId, 0x01090000, 0x009, EFI_SUCCESS, 0},
        GpeCase{"HGroupIndex10", HId, 0x010A0000, 0x000, EFI_INVALID_PARAMETER, Untouched},
        // An unidentified PCH refuses every pad, whatever its chipset ID.
        GpeCase{"UnidentifiedLpPad", UnidentifiedId, EcPad, 0x004, EFI_UNSUPPORTED, Untouched},
        GpeCase{"UnidentifiedHPad", UnidentifiedId, 0x01040005, 0x004, EFI_UNSUPPORTED, Untouched},
        GpeCase{"UnidentifiedChipset3Pad", UnidentifiedId, 0x03040005, 0x004, EFI_UNSUPPORTED, Untouched},
        GpeCase{"NoDevice", 0xFFFF, EcPad, 0x004, EFI_UNSUPPORTED, Untouched}),
    [](const ::testing::TestParamInfo<GpeCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------- accesses and caches

// Scenario: two calls on an LP PCH; the family is read only while unknown, the routing at every call.
TEST_F(GpioGpeTest, Routing_ReadAfreshAtEveryCallFamilyOnce) {
  Sim.Hardware().Pch.SetGpioCfg(0x004);
  EXPECT_EQ(Resolve(EcPad), EFI_SUCCESS);
  EXPECT_EQ(Gpe, 16u);
  // The support check and the family check each read the device ID once.
  EXPECT_EQ(MmioReads(), (std::vector<uint64_t>{LpcDeviceId, LpcDeviceId, PmcVendorId, PwrmBase, GpioCfgAt}));
  EXPECT_EQ(*Probe().PchSupportCache, PchSupport::Supported);

  size_t Mark = Sim.Trace().Mark();
  Sim.Hardware().Pch.SetGpioCfg(0x400);
  EXPECT_EQ(Resolve(EcPad), EFI_SUCCESS);
  EXPECT_EQ(Gpe, 80u);
  EXPECT_EQ(MmioReads(Mark), (std::vector<uint64_t>{PmcVendorId, PwrmBase, GpioCfgAt}));
}

// Scenario: PWRMBASE carries low bits; GPIO_CFG is read at the 64 KiB base it names.
TEST_F(GpioGpeTest, PwrmBase_LowSixteenBitsMasked) {
  Sim.Hardware().Pch.SetPwrmBase(0xFE01ABCD);
  Sim.Hardware().Pch.SetGpioCfg(0x040);
  EXPECT_EQ(Resolve(EcPad), EFI_SUCCESS);
  EXPECT_EQ(Gpe, 48u);
  EXPECT_EQ(MmioReads().back(), 0xFE010120u);
}

// Scenario: a device ID in neither set; the support cache stays 2 and the next call reads it again.
TEST_F(GpioGpeTest, SupportCache_UnsupportedReadsAgainUntilSupported) {
  Sim.Hardware().Pch.SetLpcDeviceId(UnidentifiedId);
  EXPECT_EQ(*Probe().PchSupportCache, PchSupport::NotSupported); // 2 at load
  EXPECT_EQ(Resolve(EcPad), EFI_UNSUPPORTED);
  EXPECT_EQ(*Probe().PchSupportCache, PchSupport::NotSupported);
  size_t Mark = Sim.Trace().Mark();
  EXPECT_EQ(Resolve(EcPad), EFI_UNSUPPORTED);
  EXPECT_EQ(MmioReads(Mark), (std::vector<uint64_t>{LpcDeviceId, LpcDeviceId}));

  Sim.Hardware().Pch.SetLpcDeviceId(LpId);
  Sim.Hardware().Pch.SetGpioCfg(0x004);
  EXPECT_EQ(Resolve(EcPad), EFI_SUCCESS);
  EXPECT_EQ(*Probe().PchSupportCache, PchSupport::Supported);
  Mark = Sim.Trace().Mark();
  EXPECT_EQ(Resolve(EcPad), EFI_SUCCESS);
  EXPECT_EQ(MmioReads(Mark), (std::vector<uint64_t>{PmcVendorId, PwrmBase, GpioCfgAt}));
}

// Scenario: the PMC does not answer; the call fails without reading PWRMBASE or GPIO_CFG.
TEST_F(GpioGpeTest, PmcAbsent_DeviceErrorGpeUntouched) {
  Sim.Hardware().Pch.RemovePmc();
  EXPECT_EQ(Resolve(EcPad), EFI_DEVICE_ERROR);
  EXPECT_EQ(Gpe, Untouched);
  EXPECT_EQ(MmioReads(), (std::vector<uint64_t>{LpcDeviceId, LpcDeviceId, PmcVendorId}));
}

} // namespace
