// Reads the facts of a PE32+ image that matter for a UEFI driver, and
// checks them: boot-service driver subsystem, relocatable, no imports, 4 KiB
// section alignment, NX_COMPAT, no section both writable and executable, and
// a layout a loader can follow: section data inside the file, after the
// headers, at the file alignment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pe {

constexpr uint16_t SubsystemEfiApplication = 10;
constexpr uint16_t SubsystemEfiBootServiceDriver = 11;
constexpr uint16_t FileRelocsStripped = 0x0001;
constexpr uint16_t DllDynamicBase = 0x0040;
constexpr uint16_t DllNxCompat = 0x0100;
constexpr uint32_t SectionCode = 0x00000020;
constexpr uint32_t SectionInitializedData = 0x00000040;
constexpr uint32_t SectionUninitializedData = 0x00000080;
constexpr uint32_t SectionExecute = 0x20000000;
constexpr uint32_t SectionRead = 0x40000000;
constexpr uint32_t SectionWrite = 0x80000000;

struct Section {
  std::string Name;
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  uint32_t RawSize = 0;
  uint32_t RawOffset = 0;
  uint32_t Characteristics = 0;
  std::string Flags() const; // "R-X", "RW-"...
};

struct Image {
  size_t FileSize = 0;
  uint16_t Machine = 0;
  uint16_t Magic = 0;
  uint16_t Characteristics = 0;
  uint16_t Subsystem = 0;
  uint16_t DllCharacteristics = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t EntryPoint = 0;
  uint64_t ImageBase = 0;
  uint32_t DirectoryCount = 0;
  uint32_t ImportDirectorySize = 0;
  uint32_t RelocationDirectorySize = 0;
  size_t Relocations = 0; // base relocation entries, padding excluded
  std::vector<Section> Sections;

  // Offsets into the file, so tests can make faulty copies.
  size_t PeHeaderOffset = 0;
  size_t SizeOfHeadersOffset = 0;
  size_t CharacteristicsOffset = 0;
  size_t SubsystemOffset = 0;
  size_t DllCharacteristicsOffset = 0;
  size_t FirstSectionHeaderOffset = 0;
};

// Parses Bytes; on malformed input returns false with Error set.
bool Parse(const std::vector<uint8_t> &Bytes, Image &Out, std::string &Error);
bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes);

// What is wrong with a UEFI image of the given subsystem; empty when nothing.
std::vector<std::string> CheckUefiImage(const Image &Image, uint16_t ExpectedSubsystem);

// The layout part of the check: the section table inside the headers, each
// section's data after them, at the file alignment and inside the file.
std::vector<std::string> LayoutProblems(const Image &Image);

std::string Report(const std::string &Name, const Image &Image);

} // namespace pe
