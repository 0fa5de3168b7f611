/*
 * Reads a text link map into a list of input sections and adds up their sizes into a budget of an
 * image's file bytes. ReadMap passes each line after the title to ParseLine, which either appends
 * an input section or adds a symbol to the section appended last, so the order of lines carries
 * meaning. BudgetOf sorts the sizes by section name, and BudgetLine formats the totals.
 */
#include "ImageMap.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pe {

namespace {

// "Address Size Align Out In Symbol": an input section line has a nonzero
// alignment and "file:(.section)" in place of the output section; a symbol
// line has size and alignment 0.
bool ParseLine(const std::string &Line, std::vector<MapInput> &Inputs) {
  std::istringstream In(Line);
  std::string Rva, Size, Align;
  if (!(In >> Rva >> Size >> Align))
    return false;
  std::string Rest;
  std::getline(In >> std::ws, Rest);
  uint32_t Address = static_cast<uint32_t>(std::stoul(Rva, nullptr, 16));
  if (Size == "00000000" && Align == "0") {
    // A symbol belongs to the input section above it; one that comes before any input section has
    // no owner and is dropped.
    if (!Inputs.empty())
      Inputs.back().Symbols.push_back({Address, Rest});
    return true;
  }
  size_t Open = Rest.rfind(":(");
  // An empty Rest has no ":(", so the first test keeps back() from being called on it.
  if (Open == std::string::npos || Rest.back() != ')')
    return true; // an output section's own line
  MapInput Input;
  Input.Rva = Address;
  Input.Size = static_cast<uint32_t>(std::stoul(Size, nullptr, 16));
  // The 3 stands for ":(" and ")": in "a.obj:(.text)" Open is 5 and the size 13, so 5 characters
  // are taken, ".text".
  Input.Kind = Rest.substr(Open + 2, Rest.size() - Open - 3);
  Inputs.push_back(Input);
  return true;
}

} // namespace

bool ReadMap(const std::string &Path, std::vector<MapInput> &Inputs) {
  std::ifstream File(Path);
  if (!File)
    return false;
  Inputs.clear();
  std::string Line;
  std::getline(File, Line); // the column titles
  while (std::getline(File, Line))
    if (!Line.empty() && !ParseLine(Line, Inputs))
      return false;
  return true;
}

ByteBudget BudgetOf(size_t FileSize, size_t HeadersSize, const std::vector<MapInput> &Inputs) {
  ByteBudget Budget;
  Budget.Headers = HeadersSize;
  for (const MapInput &Input : Inputs) {
    // rfind from position 0 is a prefix test, so ".text$mn" counts as code too. A kind that
    // matches no prefix adds to no total.
    if (Input.Kind.rfind(".text", 0) == 0)
      Budget.Code += Input.Size;
    else if (Input.Kind.rfind(".rdata", 0) == 0)
      Budget.Constants += Input.Size;
    else if (Input.Kind.rfind(".data", 0) == 0)
      Budget.Data += Input.Size;
  }
  size_t Counted = Budget.Headers + Budget.Code + Budget.Constants + Budget.Data;
  // The subtraction is unsigned, so it is done only when it cannot wrap.
  Budget.Padding = FileSize > Counted ? FileSize - Counted : 0;
  return Budget;
}

std::string BudgetLine(const ByteBudget &Budget) {
  char Line[160];
  std::snprintf(Line, sizeof Line, "  bytes: headers %zu, code %zu, constants %zu, data %zu, padding %zu\n",
                Budget.Headers, Budget.Code, Budget.Constants, Budget.Data, Budget.Padding);
  return Line;
}

} // namespace pe
