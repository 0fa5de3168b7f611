// The PCH as the drivers see it: PCI Express configuration space at
// 0xE0000000, the private configuration register (PCR) space at 0xFD000000
// and the PWRM window that PWRMBASE places.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Device.h"

namespace hostfw {

// A register of the fake PCH set before the boot: Bytes (1, 2 or 4) at a
// physical address inside one of its windows.
struct PchPreset {
  uint64_t Address;
  unsigned Bytes;
  uint32_t Value;
};

class PchModel : public Device {
public:
  static constexpr uint64_t ConfigBase = 0xE0000000;
  static constexpr uint64_t ConfigSize = 0x10000000;
  static constexpr uint64_t PcrBase = 0xFD000000;
  static constexpr uint64_t PcrSize = 0x01000000;
  static constexpr uint64_t PwrmSize = 0x10000;
  static constexpr uint32_t GpioCfgOffset = 0x120;

  static constexpr uint16_t LpDeviceId = 0x9D48;
  static constexpr uint16_t HDeviceId = 0xA145;
  static constexpr uint16_t NoDevice = 0xFFFF;

  // An LP PCH with its PMC answering and PWRM at 0xFE000000.
  PchModel();

  // Configuration space; bytes never set read 0xFF, as from a function that
  // does not answer.
  void SetConfig(uint64_t Address, unsigned Width, uint32_t Value);
  uint32_t Config(uint64_t Address, unsigned Width) const;
  void SetLpcDeviceId(uint16_t Id);
  void SetPmcVendorId(uint16_t Id);
  void SetPwrmBase(uint32_t Value);
  void RemovePmc(); // the power-management function stops answering
  // A machine without this PCH: none of its addresses is decoded, so reads
  // there get the bus's unclaimed value (see Machine).
  void SetPresent(bool Present) { Present_ = Present; }
  // The PCH as the fake PCH's shared memory: every register cleared (reads
  // 0, as memory does, not 0xFF), then the presets written as the drivers'
  // own accesses would, configuration space first so that PWRMBASE places
  // the PWRM window before a preset inside it.
  void BecomeMemoryBacked(const std::vector<PchPreset> &Presets);

  void SetGpioCfg(uint32_t Value) { GpioCfg_ = Value; }
  uint32_t GpioCfg() const { return GpioCfg_; }

  // PCR registers, 32 bits each; never set reads 0.
  void SetPcr(uint8_t Port, uint16_t Offset, uint32_t Value);
  uint32_t Pcr(uint8_t Port, uint16_t Offset) const;
  const std::map<uint64_t, uint32_t> &PcrRegisters() const { return Pcr_; }

  // Bus side.
  bool Claims(uint64_t Address) const override;
  uint32_t Read(uint64_t Address, unsigned Width) override;
  void Write(uint64_t Address, unsigned Width, uint32_t Value) override;
  std::string RegisterName(uint64_t Address, bool Write) const override;

private:
  uint64_t PwrmWindow() const; // 0 when no window is decoded
  std::map<uint64_t, uint8_t> Config_;
  std::map<uint64_t, uint32_t> Pcr_;
  uint32_t GpioCfg_ = 0;
  bool Present_ = true;
  uint8_t UnsetConfigByte_ = 0xFF;
};

} // namespace hostfw
