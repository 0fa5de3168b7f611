// The host build's hardware access operations: the images' port and MMIO
// accesses reach the active simulator's machine, attributed to the image
// whose code made them.
#include "../platform/HardwareAccess.h"
#include "ServiceCall.h"
#include "Simulator.h"

namespace {
hostfw::Machine &Bus() { return hostfw::Simulator::Active().Hardware(); }
std::string ImageAt(const void *ReturnAddress) { return hostfw::Simulator::Active().ImageNameAt(ReturnAddress); }
} // namespace

extern "C" {
UINT8 IoRead8(UINT16 Port) { return static_cast<UINT8>(Bus().PortRead(Port, 8, ImageAt(CALLER))); }
UINT16 IoRead16(UINT16 Port) { return static_cast<UINT16>(Bus().PortRead(Port, 16, ImageAt(CALLER))); }
UINT32 IoRead32(UINT16 Port) { return Bus().PortRead(Port, 32, ImageAt(CALLER)); }
void IoWrite8(UINT16 Port, UINT8 Value) { Bus().PortWrite(Port, 8, Value, ImageAt(CALLER)); }
void IoWrite16(UINT16 Port, UINT16 Value) { Bus().PortWrite(Port, 16, Value, ImageAt(CALLER)); }
void IoWrite32(UINT16 Port, UINT32 Value) { Bus().PortWrite(Port, 32, Value, ImageAt(CALLER)); }
UINT16 MmioRead16(UINTN Address) { return static_cast<UINT16>(Bus().MmioRead(Address, 16, ImageAt(CALLER))); }
UINT32 MmioRead32(UINTN Address) { return Bus().MmioRead(Address, 32, ImageAt(CALLER)); }
void MmioWrite32(UINTN Address, UINT32 Value) { Bus().MmioWrite(Address, 32, Value, ImageAt(CALLER)); }
}
