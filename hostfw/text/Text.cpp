/*
 * Each number or GUID is printed into a stack buffer larger than its longest text, so nothing is
 * cut short.
 */
#include "Text.h"

#include <cstdio>

namespace hostfw {

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

std::string GuidText(const EFI_GUID &G) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1,
                G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4],
                G.Data4[5], G.Data4[6], G.Data4[7]);
  return Text;
}

std::string KeyText(const std::vector<uint64_t> &Key) {
  // Indexes 0 to 3 are read below, so a shorter key gets a fixed phrase instead.
  if (Key.size() < 4)
    return "no key data";
  return "scan " + Hex(Key[0]) + ", char " + Hex(Key[1]) + ", shift " + Hex(Key[2]) + ", toggle " + Hex(Key[3]);
}

} // namespace hostfw
