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

// The SMI enable register of each group of a table, in table order; 0 for a
// group without one (no PCR address is 0). Made at compile time, so the code
// carries these few addresses and not the tables.
template <UINTN Count> struct GroupSmiEnableList {
  UINT32 Address[Count];
};

template <UINTN Count>
constexpr GroupSmiEnableList<Count> GroupSmiEnableAddresses(const GpioGroupInfo (&Table)[Count]) {
  GroupSmiEnableList<Count> List = {};
  for (UINTN Group = 0; Group < Count; ++Group)
    if (Table[Group].SmiEnableOffset != GpioNoRegister)
      List.Address[Group] = GroupSmiEnableAddress(Table[Group]);
  return List;
}

inline constexpr auto GroupSmiEnablesLp = GroupSmiEnableAddresses(GpioGroupTableLp);
inline constexpr auto GroupSmiEnablesH = GroupSmiEnableAddresses(GpioGroupTableH);
