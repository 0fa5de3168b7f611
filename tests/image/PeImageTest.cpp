// The firmware images are proper UEFI boot-service drivers, and the checker
// that says so catches each fault it looks for.
#include <gtest/gtest.h>

#include "PeImage.h"
#include "support/Images.h"

namespace {

struct ImageFile {
  const char *Name;
  const char *Path;
  uint16_t Subsystem;
};

const ImageFile Images[] = {
    {"EcPlatformDxe", EcPlatformEfiPath, pe::SubsystemEfiBootServiceDriver},
    {"BootHealthDxe", BootHealthEfiPath, pe::SubsystemEfiBootServiceDriver},
};

void PrintTo(const ImageFile &File, std::ostream *Out) { *Out << File.Name; }

class FirmwareImageTest : public ::testing::TestWithParam<ImageFile> {
protected:
  void SetUp() override {
    ASSERT_TRUE(pe::ReadFile(GetParam().Path, Bytes)) << GetParam().Path;
    std::string Error;
    ASSERT_TRUE(pe::Parse(Bytes, Parsed, Error)) << Error;
  }
  std::vector<std::string> ProblemsOf(const std::vector<uint8_t> &Copy) {
    pe::Image Image;
    std::string Error;
    EXPECT_TRUE(pe::Parse(Copy, Image, Error)) << Error;
    return pe::CheckUefiImage(Image, GetParam().Subsystem);
  }
  std::vector<uint8_t> Bytes;
  pe::Image Parsed;
};

// Scenario: the image as built.
TEST_P(FirmwareImageTest, Image_IsARelocatableW_X_BootServiceDriver) {
  EXPECT_TRUE(pe::CheckUefiImage(Parsed, GetParam().Subsystem).empty())
      << pe::Report(GetParam().Name, Parsed);
  EXPECT_EQ(Parsed.SectionAlignment, 4096u);
  EXPECT_NE(Parsed.DllCharacteristics & pe::DllNxCompat, 0);
}

// Scenario: copies of the image with one fault each; the check names it.
TEST_P(FirmwareImageTest, Checker_CatchesEachFault) {
  struct Fault {
    const char *Expected;
    std::function<void(std::vector<uint8_t> &)> Apply;
  };
  auto Put16 = [](std::vector<uint8_t> &B, size_t At, uint16_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
  };
  const pe::Image P = Parsed;
  std::vector<Fault> Faults = {
      {"subsystem", [&](auto &B) { Put16(B, P.SubsystemOffset, pe::SubsystemEfiApplication + 2); }},
      {"not relocatable",
       [&](auto &B) { Put16(B, P.CharacteristicsOffset, P.Characteristics | pe::FileRelocsStripped); }},
      {"not relocatable",
       [&](auto &B) { Put16(B, P.DllCharacteristicsOffset, P.DllCharacteristics & ~pe::DllDynamicBase); }},
      {"NX_COMPAT", [&](auto &B) { Put16(B, P.DllCharacteristicsOffset, P.DllCharacteristics & ~pe::DllNxCompat); }},
      {"writable and executable",
       [&](auto &B) { B[P.FirstSectionHeaderOffset + 39] |= 0x80; /* .text gains MEM_WRITE */ }},
  };
  for (const Fault &F : Faults) {
    std::vector<uint8_t> Copy = Bytes;
    F.Apply(Copy);
    auto Problems = ProblemsOf(Copy);
    ASSERT_EQ(Problems.size(), 1u) << F.Expected;
    EXPECT_NE(Problems[0].find(F.Expected), std::string::npos) << Problems[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Built, FirmwareImageTest, ::testing::ValuesIn(Images),
                         [](const ::testing::TestParamInfo<ImageFile> &Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace
