/*
 * Keeps the PCH's registers in three stores behind one address-decoded bus interface: a byte map
 * for configuration space, a map of 32-bit words for PCR space and a single GPIO_CFG value. The
 * bus comes in through Claims, Read and Write, while the setters reach the same stores directly,
 * so both sides see one state. Where GPIO_CFG answers is worked out afresh from the PMC's
 * configuration bytes, so a write to PWRMBASE moves it at once.
 */
#include "PchModel.h"

#include <cstdio>

namespace hostfw {

namespace {
// A device takes 0x8000 bytes and a function 0x1000, so device 31 puts this at 0xE00F8002 and its
// function 2, the PMC, at 0xE00FA000.
constexpr uint64_t LpcDeviceId = PchModel::ConfigBase + 31 * 0x8000 + 0x02;
constexpr uint64_t PmcVendorId = PchModel::ConfigBase + 31 * 0x8000 + 2 * 0x1000 + 0x00;
constexpr uint64_t PmcPwrmBase = PchModel::ConfigBase + 31 * 0x8000 + 2 * 0x1000 + 0x48;
} // namespace

PchModel::PchModel() {
  SetLpcDeviceId(LpDeviceId);
  SetPmcVendorId(0x8086);
  SetPwrmBase(0xFE000000);
}

// Width is in bits. The low byte goes first, so 0xFE000000 written to PWRMBASE leaves 0xFE at
// offset 0x4B.
void PchModel::SetConfig(uint64_t Address, unsigned Width, uint32_t Value) {
  for (unsigned Byte = 0; Byte < Width / 8; ++Byte)
    Config_[Address + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
}

uint32_t PchModel::Config(uint64_t Address, unsigned Width) const {
  uint32_t Value = 0;
  for (unsigned Byte = 0; Byte < Width / 8; ++Byte) {
    auto It = Config_.find(Address + Byte);
    Value |= static_cast<uint32_t>(It == Config_.end() ? UnsetConfigByte_ : It->second) << (8 * Byte);
  }
  return Value;
}

void PchModel::SetLpcDeviceId(uint16_t Id) { SetConfig(LpcDeviceId, 16, Id); }
void PchModel::SetPmcVendorId(uint16_t Id) { SetConfig(PmcVendorId, 16, Id); }
void PchModel::SetPwrmBase(uint32_t Value) { SetConfig(PmcPwrmBase, 32, Value); }

void PchModel::RemovePmc() {
  for (uint64_t A = PmcVendorId; A < PmcVendorId + 0x100; ++A)
    Config_.erase(A);
}

// Write drops an address that no window decodes, so a GPIO_CFG preset would be lost before
// PWRMBASE is set. Within a pass the later of two presets for one address wins.
void PchModel::BecomeMemoryBacked(const std::vector<PchPreset> &Presets) {
  Config_.clear();
  Pcr_.clear();
  GpioCfg_ = 0;
  UnsetConfigByte_ = 0;
  auto InConfig = [](const PchPreset &P) { return P.Address >= ConfigBase && P.Address < ConfigBase + ConfigSize; };
  for (bool ConfigPass : {true, false})
    for (const PchPreset &P : Presets)
      if (InConfig(P) == ConfigPass)
        Write(P.Address, P.Bytes * 8, P.Value);
}

// The key is the full bus address, as in Read and Write: port 0xAE, offset 0x1A8 is 0xFDAE01A8.
void PchModel::SetPcr(uint8_t Port, uint16_t Offset, uint32_t Value) {
  Pcr_[PcrBase | (uint64_t{Port} << 16) | Offset] = Value;
}

uint32_t PchModel::Pcr(uint8_t Port, uint16_t Offset) const {
  auto It = Pcr_.find(PcrBase | (uint64_t{Port} << 16) | Offset);
  return It == Pcr_.end() ? 0 : It->second;
}

uint64_t PchModel::PwrmWindow() const {
  if (Config(PmcVendorId, 16) == 0xFFFF)
    return 0;
  // An unset register reads as all ones and masks to 0xFFFF0000, which counts as no window.
  uint64_t Base = Config(PmcPwrmBase, 32) & 0xFFFF0000u;
  return Base == 0xFFFF0000u ? 0 : Base;
}

bool PchModel::Claims(uint64_t Address) const {
  if (!Present_)
    return false;
  uint64_t Pwrm = PwrmWindow();
  return (Address >= ConfigBase && Address < ConfigBase + ConfigSize) ||
         (Address >= PcrBase && Address < PcrBase + PcrSize) ||
         (Pwrm != 0 && Address >= Pwrm && Address < Pwrm + PwrmSize);
}

uint32_t PchModel::Read(uint64_t Address, unsigned Width) {
  if (Address >= ConfigBase && Address < ConfigBase + ConfigSize)
    return Config(Address, Width);
  uint64_t Pwrm = PwrmWindow();
  // Tested before PCR space, so GPIO_CFG wins where the two overlap.
  if (Pwrm != 0 && Address == Pwrm + GpioCfgOffset)
    return GpioCfg_;
  if (Address >= PcrBase && Address < PcrBase + PcrSize) {
    auto It = Pcr_.find(Address);
    return It == Pcr_.end() ? 0 : It->second;
  }
  return 0;
}

void PchModel::Write(uint64_t Address, unsigned Width, uint32_t Value) {
  if (Address >= ConfigBase && Address < ConfigBase + ConfigSize)
    SetConfig(Address, Width, Value);
  else if (uint64_t Pwrm = PwrmWindow(); Pwrm != 0 && Address == Pwrm + GpioCfgOffset)
    GpioCfg_ = Value;
  else if (Address >= PcrBase && Address < PcrBase + PcrSize)
    Pcr_[Address] = Value;
}

std::string PchModel::RegisterName(uint64_t Address, bool) const {
  if (Address == LpcDeviceId)
    return "LPC device ID";
  if (Address == PmcVendorId)
    return "PMC vendor ID";
  if (Address == PmcPwrmBase)
    return "PWRMBASE";
  if (uint64_t Pwrm = PwrmWindow(); Pwrm != 0 && Address == Pwrm + GpioCfgOffset)
    return "GPIO_CFG";
  if (Address >= PcrBase && Address < PcrBase + PcrSize) {
    char Name[48];
    std::snprintf(Name, sizeof Name, "PCR 0x%02X:0x%04X", static_cast<unsigned>((Address >> 16) & 0xFF),
                  static_cast<unsigned>(Address & 0xFFFF));
    return Name;
  }
  return "PCH";
}

} // namespace hostfw
