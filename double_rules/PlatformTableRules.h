// How the doubles of the notebook firmware's two platform tables behave, for
// both of them (the simulator's and the OVMF harness's):
//
//   slots       every slot of a table holds a member; one the drivers must
//               not call tells the double which slot it is and where it was
//               called from, instead of jumping through null
//   PollPending the scene gives what the member writes into its byte at each
//               call, in call order, the last entry repeating once the
//               pattern is used up; an entry may write nothing, leaving the
//               byte as the caller set it. No pattern: 0 at every call. A
//               null byte pointer is refused with EFI_INVALID_PARAMETER and
//               takes no entry.
//
// Freestanding, so that both builds compile the same rules.
#pragma once
#include "platform/protocols/PlatformControl.h"

// ---------------------------------------------------------------- slots

// What a double does when a slot it does not model is called: Slot is the
// slot's byte offset over 8, ReturnAddress lies in the code that called it.
typedef void (*PlatformSlotCalled)(UINTN Slot, const VOID *ReturnAddress);

template <PlatformSlotCalled SlotCalled, UINTN Slot> VOID EFIAPI OtherPlatformMember() {
  SlotCalled(Slot, __builtin_return_address(0));
}

template <PlatformSlotCalled SlotCalled, UINTN Slot, UINTN Count> void FillPlatformSlotsFrom(UINT8 *Table) {
  if constexpr (Slot < Count) {
    PLATFORM_PROTOCOL_OTHER_MEMBER Member = OtherPlatformMember<SlotCalled, Slot>;
    // Copied as bytes: the table's members have other pointer types.
    __builtin_memcpy(Table + Slot * sizeof Member, &Member, sizeof Member);
    FillPlatformSlotsFrom<SlotCalled, Slot + 1, Count>(Table);
  }
}

// Every slot of a platform table, filled with a member that reports to
// SlotCalled; the double writes its modelled members over them afterwards.
template <PlatformSlotCalled SlotCalled, class Table> void FillPlatformSlots(Table &T) {
  static_assert(sizeof(Table) % sizeof(PLATFORM_PROTOCOL_OTHER_MEMBER) == 0, "a platform table is 64-bit slots");
  FillPlatformSlotsFrom<SlotCalled, 0, sizeof(Table) / sizeof(PLATFORM_PROTOCOL_OTHER_MEMBER)>(
      reinterpret_cast<UINT8 *>(&T));
}

// ---------------------------------------------------------------- PollPending

// What PollPending does with its byte at one call.
struct PollWrite {
  BOOLEAN Writes; // FALSE: the byte stays as the caller set it
  UINT8 Value;
};

class PollPendingRule {
public:
  static constexpr UINTN Capacity = 8;

  // The pattern for the calls from now on; false, and nothing changed, for
  // one longer than Capacity.
  constexpr bool SetPattern(const PollWrite *Writes, UINTN Count) {
    if (Count > Capacity)
      return false;
    Pattern_[0] = SettledAtOnce;
    for (UINTN I = 0; I < Count; ++I)
      Pattern_[I] = Writes[I];
    Length_ = Count == 0 ? 1 : Count;
    Calls_ = 0;
    return true;
  }

  // One call of the member.
  constexpr EFI_STATUS Poll(UINT8 *Pending) {
    if (Pending == nullptr)
      return EFI_INVALID_PARAMETER;
    const PollWrite &Entry = Pattern_[Calls_ < Length_ ? Calls_ : Length_ - 1];
    ++Calls_;
    if (Entry.Writes)
      *Pending = Entry.Value;
    return EFI_SUCCESS;
  }

  // The calls that took an entry.
  constexpr UINTN Calls() const { return Calls_; }

private:
  static constexpr PollWrite SettledAtOnce = {TRUE, 0};

  PollWrite Pattern_[Capacity] = {SettledAtOnce};
  UINTN Length_ = 1;
  UINTN Calls_ = 0;
};
