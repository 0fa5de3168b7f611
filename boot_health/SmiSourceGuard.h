// Snapshot and write-back of the chipset's SMI and power-management event
// enables around each EC mailbox transaction.
#pragma once
#include "../chipset/GpioGroupTables.h"
#include "../chipset/PchAddress.h"

struct SmiSourceSnapshot {
  UINT16 Pm1Enable;
  UINT8 IoTrapEnableMask;                     // bit i: enable bit of trap register i
  UINT32 GroupSmiEnable[GpioGroupCountH];     // in table order; groups without the register keep their entry
  UINT32 Gpe0Enable;                          // GPE0_EN bits 127..96
  UINT32 SmiEnable;                           // SMI_EN with bits 0, 1 and 5 cleared
};
static_assert(__builtin_offsetof(SmiSourceSnapshot, IoTrapEnableMask) == 2);
static_assert(__builtin_offsetof(SmiSourceSnapshot, GroupSmiEnable) == 4);
static_assert(__builtin_offsetof(SmiSourceSnapshot, Gpe0Enable) == 44);
static_assert(__builtin_offsetof(SmiSourceSnapshot, SmiEnable) == 48);

// The one snapshot; all zero until the first save.
extern SmiSourceSnapshot SmiSourceState;

// Nonzero Save reads the snapshot (and writes nothing); zero writes it back.
void SaveRestoreSmiSources(UINT8 Save);

// The 32-bit SMI enable register of a GPIO group that has one.
constexpr UINT32 GroupSmiEnableAddress(const GpioGroupInfo &Group) {
  return PcrAddress(Group.PortId, Group.SmiEnableOffset);
}
