/*
 * Rewrites a PE32+ image with smaller headers and its section data moved up behind them.
 * CompactHeaders first parses and checks the input, then works out every new offset, and only then
 * allocates the output, copies the pieces and patches the fields whose values depend on the new
 * layout. Virtual addresses are left as they were, since only file positions move.
 */
#include "PeCompact.h"

#include <algorithm>

#include "PeImage.h"

namespace pe {

namespace {

constexpr size_t DosHeaderSize = 64;
constexpr size_t LfanewOffset = 0x3C;
constexpr size_t PeSignatureAndCoffSize = 24;
constexpr size_t CoffOptionalSizeOffset = 16; // within the COFF header
constexpr size_t OptionalFixedSize = 112;     // PE32+, before the directories
constexpr size_t DirectoryCountOffset = 108;  // within the optional header
constexpr size_t DirectorySize = 8;
constexpr size_t SectionHeaderSize = 40;
constexpr size_t RawOffsetField = 20; // within a section header

void Put16(std::vector<uint8_t> &B, size_t At, uint32_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}

void Put32(std::vector<uint8_t> &B, size_t At, uint32_t V) {
  Put16(B, At, V & 0xFFFF);
  Put16(B, At + 2, V >> 16);
}

// Integer division drops the remainder: 368 at 512 gives 879 / 512 * 512 = 512. Alignment must not
// be zero, which LayoutProblems has ruled out before the calls here.
size_t AlignUp(size_t Value, size_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

void CopyBytes(std::vector<uint8_t> &Out, size_t To, const std::vector<uint8_t> &In, size_t From, size_t Size) {
  std::copy_n(In.begin() + static_cast<std::ptrdiff_t>(From), Size, Out.begin() + static_cast<std::ptrdiff_t>(To));
}

} // namespace

bool CompactHeaders(const std::vector<uint8_t> &In, std::vector<uint8_t> &Out, std::string &Error) {
  Image Img;
  if (!Parse(In, Img, Error))
    return false;
  if (!LayoutProblems(Img).empty()) {
    Error = LayoutProblems(Img).front();
    return false;
  }
  size_t Opt = Img.PeHeaderOffset + PeSignatureAndCoffSize;
  size_t Directories = Opt + OptionalFixedSize;
  // Entries from CompactDirectoryCount on are cut from the output, so a single nonzero byte in one
  // of them refuses the image.
  for (uint32_t D = CompactDirectoryCount; D < Img.DirectoryCount; ++D)
    for (size_t B = 0; B < DirectorySize; ++B)
      if (In[Directories + D * DirectorySize + B] != 0) {
        Error = "data directory " + std::to_string(D) + " is in use";
        return false;
      }
  uint32_t Kept = Img.DirectoryCount < CompactDirectoryCount ? Img.DirectoryCount : CompactDirectoryCount;

  // Where everything goes: the headers, then each section's data in order.
  size_t NewOpt = DosHeaderSize + PeSignatureAndCoffSize;
  // With six directories kept this is 112 + 48 = 160, so the section table starts at 88 + 160 =
  // 248. Three sections end it at 368, and a file alignment of 512 makes the headers 512 bytes.
  size_t OptionalSize = OptionalFixedSize + Kept * DirectorySize;
  size_t NewTable = NewOpt + OptionalSize;
  size_t TableSize = Img.Sections.size() * SectionHeaderSize;
  size_t HeadersSize = AlignUp(NewTable + TableSize, Img.FileAlignment);
  std::vector<size_t> RawOffsets;
  size_t End = HeadersSize;
  for (const Section &S : Img.Sections) {
    // A section without file data gets offset 0 and does not move End, so it takes no room in the
    // output.
    RawOffsets.push_back(S.RawSize == 0 ? 0 : AlignUp(End, Img.FileAlignment));
    if (S.RawSize != 0)
      End = RawOffsets.back() + S.RawSize;
  }

  // The size must be final here because CopyBytes writes in place and does not grow Out. The zero
  // fill also supplies the bytes of the alignment gaps.
  Out.assign(End, 0);
  CopyBytes(Out, 0, In, 0, DosHeaderSize);
  Put32(Out, LfanewOffset, DosHeaderSize);
  // The signature, COFF header, fixed optional header and kept directories lie next to each other
  // in the input, so one copy takes them all. The patches below must follow it, or it would
  // overwrite them.
  CopyBytes(Out, DosHeaderSize, In, Img.PeHeaderOffset, PeSignatureAndCoffSize + OptionalSize);
  Put16(Out, DosHeaderSize + 4 + CoffOptionalSizeOffset, static_cast<uint32_t>(OptionalSize));
  Put32(Out, NewOpt + DirectoryCountOffset, Kept);
  // SizeOfHeadersOffset is a position in the input file; taking Opt off it leaves the field's
  // place within the optional header, which holds in the output too.
  Put32(Out, NewOpt + (Img.SizeOfHeadersOffset - Opt), static_cast<uint32_t>(HeadersSize));
  CopyBytes(Out, NewTable, In, Img.FirstSectionHeaderOffset, TableSize);
  for (size_t I = 0; I < Img.Sections.size(); ++I) {
    Put32(Out, NewTable + I * SectionHeaderSize + RawOffsetField, static_cast<uint32_t>(RawOffsets[I]));
    CopyBytes(Out, RawOffsets[I], In, Img.Sections[I].RawOffset, Img.Sections[I].RawSize);
  }
  return true;
}

} // namespace pe
