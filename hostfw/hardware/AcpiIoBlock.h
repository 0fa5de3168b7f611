// The PCH's ACPI I/O block at 0x1800: PM1_EN, the PM timer, SMI_EN and
// GPE0_EN bits 127..96 by name; every other byte of the block is a plain
// register that holds what was written (0 until then).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "Device.h"
#include "PmTimer.h"

namespace hostfw {

class AcpiIoBlock : public Device {
public:
  static constexpr uint16_t Base = 0x1800;
  static constexpr uint16_t Size = 0x100;
  static constexpr uint16_t Pm1Enable = Base + 0x02;
  static constexpr uint16_t PmTimerPort = Base + 0x08;
  static constexpr uint16_t SmiEnable = Base + 0x30;
  static constexpr uint16_t Gpe0Enable127To96 = Base + 0x9C;

  explicit AcpiIoBlock(const VirtualClock &Clock) : Timer(Clock) {}

  PmTimer Timer;

  // A machine without this block (QEMU's q35 keeps its own at 0x600): the
  // ports read all ones, a PM timer that never advances.
  void SetPresent(bool Present) { Present_ = Present; }
  bool Claims(uint64_t Port) const override { return Present_ && Port >= Base && Port < Base + Size; }
  uint32_t Read(uint64_t Port, unsigned Width) override;
  void Write(uint64_t Port, unsigned Width, uint32_t Value) override;
  std::string RegisterName(uint64_t Port, bool Write) const override;
  Nanoseconds ReadCost(uint64_t Port) const override { return Port == PmTimerPort ? Timer.ReadCost() : 0; }

  // Scene access, no bus traffic.
  uint32_t Register(uint16_t Port, unsigned Width) const;
  void SetRegister(uint16_t Port, unsigned Width, uint32_t Value);

private:
  std::array<uint8_t, Size> Bytes_{};
  bool Present_ = true;
};

} // namespace hostfw
