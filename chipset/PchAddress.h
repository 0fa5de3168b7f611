// The two physical address forms for reaching the PCH. Boot services map
// physical memory one to one, so these addresses are dereferenced directly.
#pragma once
#include "../platform/UefiBase.h"

// Memory-mapped PCI Express configuration space; a fixed constant of the platform.
constexpr UINT32 PciExpressBase = 0xE0000000;
// The PCH's private configuration register (PCR) space.
constexpr UINT32 PcrBase = 0xFD000000;

constexpr UINT32 PciExpressAddress(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Offset) {
  return PciExpressBase + Bus * 0x100000 + Device * 0x8000 + Function * 0x1000 + Offset;
}

constexpr UINT32 PcrAddress(UINT32 Port, UINT32 Offset) {
  return PcrBase | ((Port & 0xFF) << 16) | (Offset & 0xFFFF);
}

// Registers of bus 0 that the chipset support reads.
constexpr UINT32 LpcDeviceIdAddress = PciExpressAddress(0, 31, 0, 0x02);
constexpr UINT32 PmcVendorIdAddress = PciExpressAddress(0, 31, 2, 0x00);
constexpr UINT32 PmcPwrmBaseAddress = PciExpressAddress(0, 31, 2, 0x48);

static_assert(LpcDeviceIdAddress == 0xE00F8002);
static_assert(PmcVendorIdAddress == 0xE00FA000);
static_assert(PmcPwrmBaseAddress == 0xE00FA048);
static_assert(PcrAddress(0x89, 0x1E80) == 0xFD891E80);
static_assert(PcrAddress(0xEF, 0x2750) == 0xFDEF2750);
