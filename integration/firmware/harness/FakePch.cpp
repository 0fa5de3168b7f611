/*
 * Moves the shared-memory BARs of two ivshmem devices to fixed PCH addresses, and can then change
 * registers behind them. For each window MapWindow identifies the device, WindowIsFree checks the
 * rest of bus 0, and only then is the BAR rewritten and the marker read through the new address.
 * PCI configuration goes through one address and data port pair, so the whole mapping runs at
 * TPL_HIGH_LEVEL. SetFakeGpioCfg and the meddler access the PCR window directly and need it mapped
 * first.
 */
#include "FakePch.h"

#include "Clock.h"
#include "DebugPort.h"
#include "platform/HardwareAccess.h"
#include "platform/ServiceBinding.h"

namespace {

constexpr UINT16 PciConfigAddressPort = 0xCF8;
constexpr UINT16 PciConfigDataPort = 0xCFC;
constexpr UINT16 IvshmemVendor = 0x1AF4;
constexpr UINT16 IvshmemDevice = 0x1110;
constexpr UINT32 SharedMemoryBar = 0x18; // BAR2, 64-bit
constexpr UINT32 CommandRegister = 0x04;
constexpr UINT32 MemoryDecode = 0x02;
constexpr UINT32 Q35PciExpressBar = 0x60; // of the host bridge, 00:00.0
// The runner writes this at offset 0 of each window's file.
constexpr UINTN FakeGpioCfg = 0xFD100000 + 0x120; // the runner's PWRMBASE
constexpr UINT64 WindowMarker = 0x484354504B414646; // "FFAKPTCH"

struct Window {
  const char *Name;
  UINT32 Device; // bus 0, function 0, as the runner places the ivshmem device
  UINT64 Base;
  UINT64 Size;
};
// The PCR window first: no firmware BAR can lie at 0xFD000000, while the
// firmware may well have put the other device's BAR where the PCI Express
// window goes.
constexpr Window Windows[] = {
    {"pcr", 0x11, 0xFD000000, 0x1000000},
    {"pcie", 0x10, 0xE0000000, 0x200000},
};

// Bit 31 enables the configuration cycle and the offset is rounded down to a dword. Device 0x11,
// function 0, offset 0x18 gives 0x80008818.
UINT32 ConfigAddress(UINT32 Device, UINT32 Function, UINT32 Offset) {
  return 0x80000000 | (Device << 11) | (Function << 8) | (Offset & 0xFC);
}

UINT32 ConfigRead(UINT32 Device, UINT32 Function, UINT32 Offset) {
  IoWrite32(PciConfigAddressPort, ConfigAddress(Device, Function, Offset));
  return IoRead32(PciConfigDataPort);
}

void ConfigWrite(UINT32 Device, UINT32 Function, UINT32 Offset, UINT32 Value) {
  IoWrite32(PciConfigAddressPort, ConfigAddress(Device, Function, Offset));
  IoWrite32(PciConfigDataPort, Value);
}

// The ranges are half-open: a BAR starting at 0xE0200000 only touches the end of the pcie window
// and does not overlap it.
bool Overlaps(UINT64 Base, UINT64 Size, const Window &W) { return Base < W.Base + W.Size && W.Base < Base + Size; }

// The memory BARs of every function on bus 0 but the window's own device,
// sized the usual way with decoding off; false when one of them overlaps.
bool WindowIsFree(const Window &W) {
  for (UINT32 Device = 0; Device < 32; ++Device)
    for (UINT32 Function = 0; Function < 8; ++Function) {
      UINT32 Id = ConfigRead(Device, Function, 0);
      // A vendor ID of 0xFFFF means no function answers there. The window's own device is skipped
      // because its BAR is the one to be moved.
      if ((Id & 0xFFFF) == 0xFFFF || Device == W.Device)
        continue;
      UINT32 Command = ConfigRead(Device, Function, CommandRegister);
      // With decoding off, the all-ones value written for sizing cannot make the device answer at
      // a stray address.
      ConfigWrite(Device, Function, CommandRegister, Command & ~MemoryDecode);
      bool Free = true;
      for (UINT32 Bar = 0x10; Bar <= 0x24; Bar += 4) {
        UINT32 Low = ConfigRead(Device, Function, Bar);
        if ((Low & 1) != 0)
          continue; // I/O
        bool Wide = (Low & 6) == 4;
        UINT32 High = Wide ? ConfigRead(Device, Function, Bar + 4) : 0;
        ConfigWrite(Device, Function, Bar, 0xFFFFFFFF);
        UINT32 Mask = ConfigRead(Device, Function, Bar) & 0xFFFFFFF0;
        ConfigWrite(Device, Function, Bar, Low);
        UINT64 Base = (static_cast<UINT64>(High) << 32) | (Low & 0xFFFFFFF0);
        // The writable bits give the size: a mask of 0xFFFFF000 inverts to 0xFFF, plus 1 is
        // 0x1000. A mask of 0 means there is no BAR to check.
        UINT64 Size = Mask == 0 ? 0 : (~static_cast<UINT64>(Mask) & 0xFFFFFFFF) + 1;
        if (Size != 0 && Base != 0 && Overlaps(Base, Size, W)) {
          Report<Kinds::FakePchTaken>(W.Name, Device, static_cast<UINT64>(Function), Base);
          Free = false;
        }
        // The next register is the upper half of this 64-bit BAR, not a BAR of its own.
        if (Wide)
          Bar += 4;
      }
      // Decoding is restored before the result is looked at, so an overlap does not leave the
      // device switched off.
      ConfigWrite(Device, Function, CommandRegister, Command);
      if (!Free)
        return false;
    }
  // The host bridge's own configuration window is not an ordinary BAR, so the loop cannot see it.
  // It counts only when its enable bit is set, and is taken as 256 MB.
  UINT32 ExpressBar = ConfigRead(0, 0, Q35PciExpressBar);
  UINT64 ExpressBase = ExpressBar & 0xF0000000;
  if ((ExpressBar & 1) != 0 && Overlaps(ExpressBase, 0x10000000, W)) {
    Report<Kinds::FakePchInWindow>(W.Name, ExpressBase);
    return false;
  }
  return true;
}

bool MapWindow(const Window &W) {
  UINT32 Id = ConfigRead(W.Device, 0, 0);
  if ((Id & 0xFFFF) != IvshmemVendor || (Id >> 16) != IvshmemDevice) {
    Report<Kinds::FakePchNoDevice>(W.Name, W.Device, static_cast<UINT64>(Id));
    return false;
  }
  // What the address reads before anything is moved; it serves the report only.
  UINT64 Before = *reinterpret_cast<volatile UINT64 *>(W.Base);
  if (!WindowIsFree(W))
    return false;
  UINT32 Command = ConfigRead(W.Device, 0, CommandRegister);
  UINT32 Low = ConfigRead(W.Device, 0, SharedMemoryBar);
  UINT64 Assigned = (static_cast<UINT64>(ConfigRead(W.Device, 0, SharedMemoryBar + 4)) << 32) | (Low & 0xFFFFFFF0);
  // The 64-bit address is written in two halves, so decoding stays off until both are in place.
  // The low four bits are the BAR's type flags and are carried over.
  ConfigWrite(W.Device, 0, CommandRegister, Command & ~MemoryDecode);
  ConfigWrite(W.Device, 0, SharedMemoryBar, static_cast<UINT32>(W.Base) | (Low & 0xF));
  ConfigWrite(W.Device, 0, SharedMemoryBar + 4, static_cast<UINT32>(W.Base >> 32));
  ConfigWrite(W.Device, 0, CommandRegister, Command | MemoryDecode);
  UINT64 Marker = *reinterpret_cast<volatile UINT64 *>(W.Base);
  // Reading the marker shows that the address now reaches the runner's file, which the BAR writes
  // alone would not prove.
  bool Mapped = Marker == WindowMarker;
  Report<Kinds::FakePchMapped>(W.Name, W.Device, Assigned, W.Base, Before, Mapped ? "ok" : "missing");
  return Mapped;
}

// Registers of the LP PCH that the meddler changes, by PCR port and offset.
constexpr UINT64 PcrRegister(UINT32 Port, UINT32 Offset) { return 0xFD000000 | (Port << 16) | Offset; }
// Comes to 0xFDAE01A8: the port in bits 16 to 23, the offset below it.
constexpr UINT64 MailboxPadSmiEnable = PcrRegister(0xAE, 0x1A8); // GPP_E
constexpr UINT32 MailboxPadBit = 1u << 15;
constexpr UINT64 Group0SmiEnable = PcrRegister(0xAF, 0x1A0); // GPP_A
constexpr UINT64 IoTrap0 = PcrRegister(0x89, 0x1E80);
constexpr UINT64 IoTrap1 = PcrRegister(0x89, 0x1E88);
constexpr UINT32 MeddledGroup0 = 0xDEAD0000;
constexpr UINT64 MeddlerPeriod = 10000; // 1 ms in units of 100 ns: every timer tick

EFI_EVENT Meddler;

UINT32 Read32(UINT64 Address) { return *reinterpret_cast<volatile UINT32 *>(Address); }
void Write32(UINT64 Address, UINT32 Value) { *reinterpret_cast<volatile UINT32 *>(Address) = Value; }

VOID EFIAPI Meddle(EFI_EVENT Event, VOID *) {
  // While the pad's SMI enable is still on there is nothing to do; the periodic timer calls again.
  if ((Read32(MailboxPadSmiEnable) & MailboxPadBit) != 0)
    return;
  UINT32 Group0 = Read32(Group0SmiEnable);
  UINT32 Trap0 = Read32(IoTrap0);
  UINT32 Trap1 = Read32(IoTrap1);
  Write32(Group0SmiEnable, MeddledGroup0);
  Write32(IoTrap0, Trap0 ^ 1);
  // Flips bit 0 and four higher bits, so a trap value of 0x00000001 becomes 0x44440000.
  Write32(IoTrap1, (Trap1 ^ 1) ^ 0x44440000);
  Report<Kinds::PadSmiOff>(Microseconds(), static_cast<UINT64>(Group0), static_cast<UINT64>(Read32(Group0SmiEnable)),
                           static_cast<UINT64>(Trap0), static_cast<UINT64>(Read32(IoTrap0)), static_cast<UINT64>(Trap1),
                           static_cast<UINT64>(Read32(IoTrap1)));
  // Closing the event also ends its periodic timer, so the registers are changed once per arming.
  BootServices->CloseEvent(Event);
}

} // namespace

void ArmGuardMeddler() {
  EFI_STATUS Status = BootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Meddle, nullptr, &Meddler);
  if (!EFI_ERROR(Status))
    Status = BootServices->SetTimer(Meddler, TimerPeriodic, MeddlerPeriod);
  Report<Kinds::MeddleArmed>(Status);
}

bool MapFakePch() {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  bool Mapped = true;
  for (const Window &W : Windows)
    Mapped = MapWindow(W) && Mapped;
  BootServices->RestoreTPL(Old);
  return Mapped;
}

void SetFakeGpioCfg(UINT32 Value) {
  MmioWrite32(FakeGpioCfg, Value);
  // Reports the value read back, not the one written.
  Report<Kinds::GpioCfgSet>(static_cast<UINT64>(MmioRead32(FakeGpioCfg)));
}
