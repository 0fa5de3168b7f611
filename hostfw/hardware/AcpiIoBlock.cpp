/*
 * Serves the ACPI I/O ports from a byte array, lowest port as lowest byte, with the PM timer laid
 * over it. Bus accesses go through Read and Write, which handle the timer and pass the rest to the
 * same Register and SetRegister that scenes use.
 */
#include "AcpiIoBlock.h"

#include <cstdio>

namespace hostfw {

uint32_t AcpiIoBlock::Register(uint16_t Port, unsigned Width) const {
  uint32_t Value = 0;
  for (unsigned Byte = 0; Byte < Width / 8; ++Byte) {
    // A port below Base wraps to a huge unsigned value, so one comparison guards both ends: 32
    // bits at 0x18FE read offsets 0xFE and 0xFF, and the upper two bytes stay 0.
    unsigned Offset = Port - Base + Byte;
    if (Offset < Size)
      Value |= uint32_t{Bytes_[Offset]} << (8 * Byte);
  }
  return Value;
}

void AcpiIoBlock::SetRegister(uint16_t Port, unsigned Width, uint32_t Value) {
  for (unsigned Byte = 0; Byte < Width / 8; ++Byte) {
    unsigned Offset = Port - Base + Byte;
    if (Offset < Size)
      Bytes_[Offset] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

uint32_t AcpiIoBlock::Read(uint64_t Port, unsigned Width) {
  if (Port == PmTimerPort && Width == 32)
    return Timer.Read();
  return Register(static_cast<uint16_t>(Port), Width);
}

void AcpiIoBlock::Write(uint64_t Port, unsigned Width, uint32_t Value) {
  if (Port >= PmTimerPort && Port < PmTimerPort + 4)
    return; // the timer is read-only
  SetRegister(static_cast<uint16_t>(Port), Width, Value);
}

std::string AcpiIoBlock::RegisterName(uint64_t Port, bool) const {
  switch (Port) {
  case Pm1Enable: return "PM1_EN";
  case PmTimerPort: return "PM timer";
  case SmiEnable: return "SMI_EN";
  case Gpe0Enable127To96: return "GPE0_EN[127:96]";
  default: {
    char Name[32];
    std::snprintf(Name, sizeof Name, "ACPI I/O +0x%02X", static_cast<unsigned>(Port - Base));
    return Name;
  }
  }
}

} // namespace hostfw
