// The post-link header step of the firmware images. lld-link leaves room a
// UEFI loader never reads: a DOS program, a section-header slot kept for a
// .reloc section that images without fixups drop, and sixteen data
// directories. This rewrites an image with the PE header right after the
// 64-byte DOS header, the directories up to base relocations, the section
// table without the slot, and the section data packed at the file
// alignment. Every field and byte that a loader uses keeps its value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pe {

// Directories kept: export, import, resource, exception, certificate and
// base relocations. The base-relocation slot stays so the image still says,
// in the usual place, that it carries no fixups.
constexpr uint32_t CompactDirectoryCount = 6;

// Fails, with Error set, on an image it cannot rewrite without losing
// something: not PE32+, or a directory past the kept ones in use.
bool CompactHeaders(const std::vector<uint8_t> &In, std::vector<uint8_t> &Out, std::string &Error);

} // namespace pe
