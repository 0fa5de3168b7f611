/*
 * Decodes the headers of a PE32+ image from a byte vector into an Image, then checks and prints
 * what was found. Parse reads through a Reader that remembers any read past the end, and fills the
 * section list before CountRelocations uses it to find the relocation data. LayoutProblems,
 * CheckUefiImage and Report work on the filled Image alone and do not go back to the bytes.
 */
#include "PeImage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pe {

namespace {

constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t MagicPe32Plus = 0x20B;
constexpr uint32_t RequiredSectionAlignment = 4096;
constexpr unsigned ImportDirectory = 1;
constexpr unsigned BaseRelocationDirectory = 5;
constexpr size_t SectionHeaderSize = 40;

// Little-endian reads with a sticky error: a read past the end returns 0 and clears Ok, which
// nothing sets again. A caller can thus read many fields in a row and test Ok once.
struct Reader {
  const std::vector<uint8_t> &Bytes;
  bool Ok = true;
  uint32_t U(size_t Offset, unsigned Size) {
    if (Offset + Size > Bytes.size()) {
      Ok = false;
      return 0;
    }
    uint32_t V = 0;
    // The lowest byte comes first, so the bytes 64 86 read as 0x8664.
    for (unsigned I = 0; I < Size; ++I)
      V |= uint32_t{Bytes[Offset + I]} << (8 * I);
    return V;
  }
  uint16_t U16(size_t Offset) { return static_cast<uint16_t>(U(Offset, 2)); }
  uint32_t U32(size_t Offset) { return U(Offset, 4); }
  uint64_t U64(size_t Offset) { return U32(Offset) | (uint64_t{U32(Offset + 4)} << 32); }
};

// Counts entries by walking the relocation blocks, each an 8-byte header followed by 16-bit
// entries whose top four bits are the type. Img.Sections must be filled already; when no section's
// file data holds the directory, the count is 0.
size_t CountRelocations(Reader &R, const Image &Img, uint32_t DirectoryRva, uint32_t DirectorySize) {
  // Map the directory's RVA to a file offset through its section.
  for (const Section &S : Img.Sections) {
    // The range is measured with RawSize, not VirtualSize, because only bytes present in the file
    // can be read.
    if (DirectoryRva < S.VirtualAddress || DirectoryRva >= S.VirtualAddress + S.RawSize)
      continue;
    // For example, RVA 0x5010 in a section at 0x5000 whose data starts at file offset 0x1200 is
    // found at 0x1210.
    size_t At = S.RawOffset + (DirectoryRva - S.VirtualAddress);
    size_t End = At + DirectorySize;
    size_t Count = 0;
    while (At + 8 <= End && R.Ok) {
      uint32_t BlockSize = R.U32(At + 4);
      // A block counts its own 8-byte header in its size. A smaller value is malformed, and a zero
      // would leave At where it is and loop forever.
      if (BlockSize < 8)
        break;
      // A block of 12 bytes has room for (12 - 8) / 2 = 2 entries.
      for (size_t E = At + 8; E + 2 <= At + BlockSize; E += 2)
        if ((R.U16(E) >> 12) != 0) // type 0 is padding
          ++Count;
      At += BlockSize;
    }
    return Count;
  }
  return 0;
}

} // namespace

std::string Section::Flags() const {
  std::string F;
  F += (Characteristics & SectionRead) ? 'R' : '-';
  F += (Characteristics & SectionWrite) ? 'W' : '-';
  F += (Characteristics & SectionExecute) ? 'X' : '-';
  return F;
}

// An empty file still counts as read and leaves Bytes empty; Parse then turns it down for lack of
// an MZ header.
bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes) {
  std::ifstream In(Path, std::ios::binary);
  if (!In)
    return false;
  Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return true;
}

bool Parse(const std::vector<uint8_t> &Bytes, Image &Out, std::string &Error) {
  Reader R{Bytes};
  // Starting from a fresh Image keeps sections and values of an earlier parse out of this one.
  // After a failure Out may be partly filled.
  Out = Image{};
  Out.FileSize = Bytes.size();
  // A read past the end yields 0, which matches no signature, so a file too short for this field
  // is reported here and not as truncated.
  if (R.U16(0) != 0x5A4D) {
    Error = "no MZ header";
    return false;
  }
  size_t Pe = R.U32(0x3C);
  Out.PeHeaderOffset = Pe;
  if (R.U32(Pe) != 0x00004550) {
    Error = "no PE signature";
    return false;
  }
  size_t Coff = Pe + 4;
  Out.Machine = R.U16(Coff);
  uint16_t SectionCount = R.U16(Coff + 2);
  uint16_t OptionalSize = R.U16(Coff + 16);
  Out.CharacteristicsOffset = Coff + 18;
  Out.Characteristics = R.U16(Coff + 18);
  size_t Opt = Coff + 20;
  Out.Magic = R.U16(Opt);
  if (Out.Magic != MagicPe32Plus) {
    Error = "not PE32+";
    return false;
  }
  Out.EntryPoint = R.U32(Opt + 16);
  Out.ImageBase = R.U64(Opt + 24);
  Out.SectionAlignment = R.U32(Opt + 32);
  Out.FileAlignment = R.U32(Opt + 36);
  Out.SizeOfImage = R.U32(Opt + 56);
  Out.SizeOfHeadersOffset = Opt + 60;
  Out.SizeOfHeaders = R.U32(Opt + 60);
  Out.SubsystemOffset = Opt + 68;
  Out.Subsystem = R.U16(Opt + 68);
  Out.DllCharacteristicsOffset = Opt + 70;
  Out.DllCharacteristics = R.U16(Opt + 70);
  Out.DirectoryCount = R.U32(Opt + 108);
  // A directory whose index is not below the stated count reads as RVA 0 and size 0, the same as
  // one that is present but empty.
  auto Directory = [&](unsigned Index, uint32_t &Rva, uint32_t &Size) {
    Rva = Size = 0;
    if (Index < Out.DirectoryCount) {
      Rva = R.U32(Opt + 112 + 8 * Index);
      Size = R.U32(Opt + 112 + 8 * Index + 4);
    }
  };
  uint32_t ImportRva, RelocRva;
  Directory(ImportDirectory, ImportRva, Out.ImportDirectorySize);
  Directory(BaseRelocationDirectory, RelocRva, Out.RelocationDirectorySize);
  // The table is found by the optional header's stated size, not by the directory count, so an
  // image with fewer than sixteen directories parses as well.
  Out.FirstSectionHeaderOffset = Opt + OptionalSize;
  for (uint16_t I = 0; I < SectionCount; ++I) {
    size_t H = Out.FirstSectionHeaderOffset + I * SectionHeaderSize;
    Section S;
    // A name that uses all eight bytes has no terminating zero, hence the limit on C. These reads
    // bypass Reader, so the loop checks the end of the file itself.
    for (size_t C = 0; C < 8 && H + C < Bytes.size() && Bytes[H + C] != 0; ++C)
      S.Name += static_cast<char>(Bytes[H + C]);
    S.VirtualSize = R.U32(H + 8);
    S.VirtualAddress = R.U32(H + 12);
    S.RawSize = R.U32(H + 16);
    S.RawOffset = R.U32(H + 20);
    S.Characteristics = R.U32(H + 36);
    Out.Sections.push_back(S);
  }
  // This one test covers all the header reads above. The relocation walk comes after it, so
  // running off the file there ends the count but does not fail the parse.
  if (!R.Ok) {
    Error = "truncated headers";
    return false;
  }
  Out.Relocations = CountRelocations(R, Out, RelocRva, Out.RelocationDirectorySize);
  return true;
}

std::vector<std::string> LayoutProblems(const Image &Img) {
  std::vector<std::string> Problems;
  uint32_t Alignment = Img.FileAlignment;
  // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is 512.
  // The early return also keeps a zero away from the remainder taken below.
  if (Alignment == 0 || (Alignment & (Alignment - 1)) != 0) {
    Problems.push_back("file alignment " + std::to_string(Alignment) + " is not a power of two");
    return Problems;
  }
  size_t TableEnd = Img.FirstSectionHeaderOffset + Img.Sections.size() * SectionHeaderSize;
  if (Img.SizeOfHeaders < TableEnd || Img.SizeOfHeaders > Img.FileSize)
    Problems.push_back("headers size " + std::to_string(Img.SizeOfHeaders) + " does not cover the section table");
  for (const Section &S : Img.Sections) {
    // Without file data the raw offset has no meaning, so it is not checked.
    if (S.RawSize == 0)
      continue;
    // Widening before the addition matters where size_t has 64 bits: in 32 bits, 0xFFFFFE00 +
    // 0x400 would wrap to 0x200 and pass as inside the file.
    if (S.RawOffset < Img.SizeOfHeaders || S.RawOffset % Alignment != 0 ||
        size_t{S.RawOffset} + S.RawSize > Img.FileSize)
      Problems.push_back("section " + S.Name + " data lies outside the file's section area");
  }
  return Problems;
}

std::vector<std::string> CheckUefiImage(const Image &Img, uint16_t ExpectedSubsystem) {
  // Each test adds its own message and none returns early, so one run shows all the problems
  // found.
  std::vector<std::string> Problems;
  if (Img.Machine != MachineAmd64)
    Problems.push_back("not an x86-64 image");
  if (Img.Subsystem != ExpectedSubsystem)
    Problems.push_back("subsystem " + std::to_string(Img.Subsystem) + ", expected " +
                       std::to_string(ExpectedSubsystem));
  // Either flag alone is enough to fail: relocations marked as stripped, or DYNAMIC_BASE missing.
  if ((Img.Characteristics & FileRelocsStripped) != 0 || (Img.DllCharacteristics & DllDynamicBase) == 0)
    Problems.push_back("not relocatable");
  if (Img.ImportDirectorySize != 0)
    Problems.push_back("has imports");
  if (Img.SectionAlignment != RequiredSectionAlignment)
    Problems.push_back("section alignment " + std::to_string(Img.SectionAlignment));
  if ((Img.DllCharacteristics & DllNxCompat) == 0)
    Problems.push_back("NX_COMPAT not set");
  for (const Section &S : Img.Sections)
    if ((S.Characteristics & SectionWrite) && (S.Characteristics & SectionExecute))
      Problems.push_back("section " + S.Name + " is writable and executable");
  for (const std::string &Problem : LayoutProblems(Img))
    Problems.push_back(Problem);
  return Problems;
}

std::string Report(const std::string &Name, const Image &Img) {
  std::ostringstream Out;
  // Reused for every line, so each one is appended to Out before the next overwrites it.
  char Line[160];
  std::snprintf(Line, sizeof Line, "%s: %zu bytes\n", Name.c_str(), Img.FileSize);
  Out << Line;
  std::snprintf(Line, sizeof Line,
                "  subsystem %u%s, machine 0x%04X, entry 0x%X, image size 0x%X, headers 0x%X\n",
                Img.Subsystem,
                Img.Subsystem == SubsystemEfiBootServiceDriver ? " (EFI boot-service driver)"
                : Img.Subsystem == SubsystemEfiApplication     ? " (EFI application)"
                                                               : "",
                Img.Machine, Img.EntryPoint, Img.SizeOfImage, Img.SizeOfHeaders);
  Out << Line;
  std::snprintf(Line, sizeof Line,
                "  section alignment %u, file alignment %u, NX_COMPAT %s, DYNAMIC_BASE %s, "
                "relocs stripped %s, %zu base relocations, imports %s\n",
                Img.SectionAlignment, Img.FileAlignment, (Img.DllCharacteristics & DllNxCompat) ? "yes" : "no",
                (Img.DllCharacteristics & DllDynamicBase) ? "yes" : "no",
                (Img.Characteristics & FileRelocsStripped) ? "yes" : "no", Img.Relocations,
                Img.ImportDirectorySize ? "yes" : "none");
  Out << Line;
  for (const Section &S : Img.Sections) {
    // Parse keeps at most eight characters of a name, so the width of 8 keeps the columns aligned.
    std::snprintf(Line, sizeof Line, "  section %-8s %s  rva 0x%05X  memory %5u  file %5u  flags 0x%08X\n",
                  S.Name.c_str(), S.Flags().c_str(), S.VirtualAddress, S.VirtualSize, S.RawSize,
                  S.Characteristics);
    Out << Line;
  }
  return Out.str();
}

} // namespace pe
