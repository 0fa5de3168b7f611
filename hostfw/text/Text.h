// How the simulator writes values for people: numbers, GUIDs and keys, in
// the trace's lines and the tests' messages alike.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../../platform/UefiBase.h"

namespace hostfw {

// "0x1F".
std::string Hex(uint64_t Value);

// "8C8CE578-8A3D-4F1C-9935-896185C32DD3".
std::string GuidText(const EFI_GUID &Guid);

// A key as TextInputExDouble keeps it (scan code, character, shift, toggle).
std::string KeyText(const std::vector<uint64_t> &Key);

} // namespace hostfw
