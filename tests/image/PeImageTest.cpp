// The firmware images are proper UEFI boot-service drivers, and the checker
// that says so catches each fault it looks for.
#include <gtest/gtest.h>

#include "ImageMap.h"
#include "PeCompact.h"
#include "PeImage.h"
#include "support/Images.h"

namespace {

struct ImageFile {
  const char *Name;
  const char *Path;
  uint16_t Subsystem;
  const char *LinkedPath; // before the header step
  const char *MapPath;
};

const ImageFile Images[] = {
    {"EcPlatformDxe", EcPlatformEfiPath, pe::SubsystemEfiBootServiceDriver, EC_PLATFORM_LINKED, EC_PLATFORM_MAP},
    {"BootHealthDxe", BootHealthEfiPath, pe::SubsystemEfiBootServiceDriver, BOOT_HEALTH_LINKED, BOOT_HEALTH_MAP},
};

void Put32(std::vector<uint8_t> &B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I)
    B[At + I] = static_cast<uint8_t>(V >> (8 * I));
}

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
  // lld-link's output, before the header step.
  void ReadLinked(std::vector<uint8_t> &LinkedBytes, pe::Image &Linked) {
    std::string Error;
    ASSERT_TRUE(pe::ReadFile(GetParam().LinkedPath, LinkedBytes)) << GetParam().LinkedPath;
    ASSERT_TRUE(pe::Parse(LinkedBytes, Linked, Error)) << Error;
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
      {"does not cover the section table", [&](auto &B) { Put32(B, P.SizeOfHeadersOffset, 0x40); }},
      {"section .text data lies outside",
       [&](auto &B) { Put32(B, P.FirstSectionHeaderOffset + 20, static_cast<uint32_t>(B.size())); }},
      {"section .text data lies outside",
       [&](auto &B) { Put32(B, P.FirstSectionHeaderOffset + 20, P.SizeOfHeaders - 4); }},
  };
  for (const Fault &F : Faults) {
    std::vector<uint8_t> Copy = Bytes;
    F.Apply(Copy);
    auto Problems = ProblemsOf(Copy);
    ASSERT_EQ(Problems.size(), 1u) << F.Expected;
    EXPECT_NE(Problems[0].find(F.Expected), std::string::npos) << Problems[0];
  }
}

// Scenario: lld-link's output against the image the header step made of it.
TEST_P(FirmwareImageTest, HeaderStep_KeepsWhatTheLoaderReads) {
  std::vector<uint8_t> LinkedBytes;
  pe::Image Linked;
  ASSERT_NO_FATAL_FAILURE(ReadLinked(LinkedBytes, Linked));
  std::string Error;
  std::vector<uint8_t> Again;
  ASSERT_TRUE(pe::CompactHeaders(LinkedBytes, Again, Error)) << Error;
  EXPECT_EQ(Again, Bytes) << "the image is not the header step's output";

  EXPECT_EQ(Parsed.PeHeaderOffset, 64u);
  EXPECT_EQ(Parsed.DirectoryCount, pe::CompactDirectoryCount);
  EXPECT_EQ(Parsed.EntryPoint, Linked.EntryPoint);
  EXPECT_EQ(Parsed.SizeOfImage, Linked.SizeOfImage);
  EXPECT_EQ(Parsed.DllCharacteristics, Linked.DllCharacteristics);
  EXPECT_EQ(Parsed.RelocationDirectorySize, Linked.RelocationDirectorySize);
  ASSERT_EQ(Parsed.Sections.size(), Linked.Sections.size());
  for (size_t I = 0; I < Parsed.Sections.size(); ++I) {
    const pe::Section &New = Parsed.Sections[I];
    const pe::Section &Old = Linked.Sections[I];
    EXPECT_EQ(New.Name, Old.Name);
    EXPECT_EQ(New.VirtualAddress, Old.VirtualAddress);
    EXPECT_EQ(New.VirtualSize, Old.VirtualSize);
    EXPECT_EQ(New.Characteristics, Old.Characteristics);
    ASSERT_EQ(New.RawSize, Old.RawSize);
    EXPECT_TRUE(std::equal(Bytes.begin() + New.RawOffset, Bytes.begin() + New.RawOffset + New.RawSize,
                           LinkedBytes.begin() + Old.RawOffset))
        << New.Name << " bytes differ";
  }
}

// Scenario: a directory past the kept six in use; the step refuses the image.
TEST_P(FirmwareImageTest, HeaderStep_RefusesAnImageWithALaterDirectory) {
  std::vector<uint8_t> LinkedBytes;
  pe::Image Linked;
  ASSERT_NO_FATAL_FAILURE(ReadLinked(LinkedBytes, Linked));
  std::string Error;
  constexpr size_t DebugDirectory = 6;
  size_t Directories = Linked.PeHeaderOffset + 24 + 112;
  Put32(LinkedBytes, Directories + DebugDirectory * 8 + 4, 28);
  std::vector<uint8_t> Out;
  EXPECT_FALSE(pe::CompactHeaders(LinkedBytes, Out, Error));
  EXPECT_NE(Error.find("directory 6"), std::string::npos) << Error;
}

// Scenario: the link map; every GUID constant handed to the firmware lies on
// a 64-bit boundary, as the standard asks.
TEST_P(FirmwareImageTest, GuidConstants_Are8ByteAligned) {
  std::vector<pe::MapInput> Inputs;
  ASSERT_TRUE(pe::ReadMap(GetParam().MapPath, Inputs));
  size_t Guids = 0;
  for (const pe::MapInput &Input : Inputs)
    for (const pe::MapSymbol &Symbol : Input.Symbols)
      if (Symbol.Name.rfind("struct EFI_GUID const ", 0) == 0) {
        ++Guids;
        EXPECT_EQ(Symbol.Rva % 8, 0u) << Symbol.Name;
      }
  EXPECT_GE(Guids, 4u);
}

INSTANTIATE_TEST_SUITE_P(Built, FirmwareImageTest, ::testing::ValuesIn(Images),
                         [](const ::testing::TestParamInfo<ImageFile> &Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace
