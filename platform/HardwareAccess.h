// Hardware access operations: port I/O of 8, 16 and 32 bits, 16-bit MMIO
// reads and 32-bit MMIO reads and writes at identity-mapped physical
// addresses. The firmware build implements them with the real instructions
// (HardwareAccessX64.cpp); the host build links the simulator's instead.
// Nothing else in an image knows how hardware is reached.
#pragma once
#include "UefiBase.h"

extern "C" {
UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
void IoWrite8(UINT16 Port, UINT8 Value);
void IoWrite16(UINT16 Port, UINT16 Value);
void IoWrite32(UINT16 Port, UINT32 Value);
UINT16 MmioRead16(UINTN Address);
UINT32 MmioRead32(UINTN Address);
void MmioWrite32(UINTN Address, UINT32 Value);
}
