// The link map that lld-link writes with /lldmap, read for what the image
// report cannot see in a merged section: which bytes are code, which are
// constants and which are initialised data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pe {

struct MapSymbol {
  uint32_t Rva = 0;
  std::string Name; // as the map prints it, demangled
};

// One input section: where it lies, its size, and the symbols in it.
struct MapInput {
  uint32_t Rva = 0;
  uint32_t Size = 0;
  std::string Kind; // the input section's name: ".text", ".rdata", ".data", ".bss"
  std::vector<MapSymbol> Symbols;
};

bool ReadMap(const std::string &Path, std::vector<MapInput> &Inputs);

// Where an image's file bytes go. Padding is what is left: file alignment
// and the alignment gaps between inputs.
struct ByteBudget {
  size_t Headers = 0;
  size_t Code = 0;
  size_t Constants = 0;
  size_t Data = 0;
  size_t Padding = 0;
};

ByteBudget BudgetOf(size_t FileSize, size_t HeadersSize, const std::vector<MapInput> &Inputs);

std::string BudgetLine(const ByteBudget &Budget);

} // namespace pe
