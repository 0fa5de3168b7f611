// The SMI-source guard. The save only reads; the restore writes the snapshot
// back whatever changed in between, except the SMI_EN bits that the SMI
// handler's own flow owns and the trap registers' bits other than enable.
#include "SmiSourceGuard.h"
#include "../chipset/PchSeries.h"
#include "../platform/HardwareAccess.h"

constexpr UINT16 Pm1EnablePort = 0x1802;         // PM1_EN, 16-bit
constexpr UINT16 SmiEnablePort = 0x1830;         // SMI_EN
constexpr UINT16 Gpe0Enable127To96Port = 0x189C; // GPE0_EN bits 127..96
// GBL_SMI_EN, EOS and APMC_EN keep the values they have at the restore: the
// SMI handler may have changed them meanwhile, and an old copy would undo it.
constexpr UINT32 SmiEnableLiveBits = 0x23;

constexpr UINT32 IoTrapCount = 4;
constexpr UINT32 IoTrapStride = 8; // the registers lie 8 bytes apart; only the low 32 bits are used
constexpr UINT32 IoTrapPortId = 0x89;
constexpr UINT32 IoTrapOffset = 0x1E80;
// Each trap register has a copy that must hold the same value; the copies
// are only ever written.
constexpr UINT32 IoTrapCopyPortId = 0xEF;
constexpr UINT32 IoTrapCopyOffset = 0x2750;
constexpr UINT32 IoTrapEnable = 0x1;

constinit SmiSourceSnapshot SmiSourceState = {};

static UINT32 IoTrapAddress(UINT32 Trap) {
  return PcrAddress(IoTrapPortId, IoTrapOffset + IoTrapStride * Trap);
}

static UINT32 IoTrapCopyAddress(UINT32 Trap) {
  return PcrAddress(IoTrapCopyPortId, IoTrapCopyOffset + IoTrapStride * Trap);
}

// Save: bit 0 of the trap register becomes bit Trap of the mask. Restore:
// the register as it is now with bit 0 taken from the mask, written to the
// register and to its copy.
static void SaveRestoreIoTrap(UINT8 Save, UINT32 Trap) {
  UINT32 Value = MmioRead32(IoTrapAddress(Trap));
  if (Save != 0) {
    SmiSourceState.IoTrapEnableMask |= static_cast<UINT8>((Value & IoTrapEnable) << Trap);
    return;
  }
  Value = (Value & ~IoTrapEnable) | ((SmiSourceState.IoTrapEnableMask >> Trap) & IoTrapEnable);
  MmioWrite32(IoTrapAddress(Trap), Value);
  MmioWrite32(IoTrapCopyAddress(Trap), Value);
}

// Both directions walk the same registers in the same order, over the
// groups of the family's table (the H table when the family is unknown).
void SaveRestoreSmiSources(UINT8 Save) {
  bool Lp = GetPchSeries() == PchSeriesLp;
  const UINT32 *GroupSmiEnables = Lp ? GroupSmiEnablesLp.Address : GroupSmiEnablesH.Address;
  UINTN GroupCount = Lp ? GpioGroupCountLp : GpioGroupCountH;
  if (Save != 0) {
    SmiSourceState.Pm1Enable = IoRead16(Pm1EnablePort);
    SmiSourceState.SmiEnable = IoRead32(SmiEnablePort) & ~SmiEnableLiveBits;
    SmiSourceState.IoTrapEnableMask = 0;
  } else {
    IoWrite16(Pm1EnablePort, SmiSourceState.Pm1Enable);
    IoWrite32(SmiEnablePort, (IoRead32(SmiEnablePort) & SmiEnableLiveBits) | SmiSourceState.SmiEnable);
  }
  for (UINT32 Trap = 0; Trap < IoTrapCount; ++Trap)
    SaveRestoreIoTrap(Save, Trap);
  if (Save != 0)
    SmiSourceState.Gpe0Enable = IoRead32(Gpe0Enable127To96Port);
  else
    IoWrite32(Gpe0Enable127To96Port, SmiSourceState.Gpe0Enable);
  // A group without the register is passed over and its entry left as it is.
  for (UINTN Group = 0; Group < GroupCount; ++Group) {
    UINT32 Address = GroupSmiEnables[Group];
    if (Address == 0)
      continue;
    if (Save != 0)
      SmiSourceState.GroupSmiEnable[Group] = MmioRead32(Address);
    else
      MmioWrite32(Address, SmiSourceState.GroupSmiEnable[Group]);
  }
}
