/*
 * Implements both platform protocol doubles, data and control. Each constructor first fills its
 * table with members that report themselves by offset, then puts the modelled trampolines over
 * some slots. A trampoline traces its call and, where it needs state, reaches the one live double
 * through ActiveDouble. The data double moves its area at every fetch; the control double steps
 * through a poll pattern and returns preset flags.
 */
#include "PlatformProtocols.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "../Simulator.h"

// A macro, so that it expands inside the trampoline and gives the address in the driver; within a
// helper function it would give the trampoline's own.
#define CALLER __builtin_return_address(0)

namespace hostfw {

namespace {

struct DataTag {
  static constexpr const char *Name = "PlatformDataProtocol";
};
struct ControlTag {
  static constexpr const char *Name = "PlatformControlProtocol";
};

// A slot the driver must not call; it knows its own byte offset.
template <class Tag, size_t Slot> VOID EFIAPI OtherMember() {
  // The offset is the slot number times the size of UINTN: slot 3 with 8-byte UINTNs is reported
  // at offset 24.
  UnmodelledCall(std::string(Tag::Name) + " member at offset " + Hex(Slot * sizeof(UINTN)), CALLER);
}

// Fills every slot of Table with a reporting member; the modelled members
// are written over it afterwards.
template <class Tag, class Table, size_t... Slot>
void FillWithOtherMembers(Table &T, std::index_sequence<Slot...>) {
  auto *Bytes = reinterpret_cast<unsigned char *>(&T);
  // Every slot gets its own instantiation, because a member receives no argument that tells which
  // slot was called. The array must be as large as Table, which holds as long as a function
  // pointer is the size of UINTN.
  PLATFORM_PROTOCOL_OTHER_MEMBER Members[] = {&OtherMember<Tag, Slot>...};
  std::memcpy(Bytes, Members, sizeof Members);
}

template <class Tag, class Table> void FillWithOtherMembers(Table &T) {
  // Ensures that the division below leaves no partial slot: a 64-byte table with 8-byte UINTNs has
  // 8 slots.
  static_assert(sizeof(Table) % sizeof(UINTN) == 0);
  FillWithOtherMembers<Tag>(T, std::make_index_sequence<sizeof(Table) / sizeof(UINTN)>());
}

// ---------------------------------------------------------------- data

UINT8 *EFIAPI GetPlatformDataAreaMember() {
  ServiceCall Call("PlatformData.GetPlatformDataArea", CALLER);
  return ActiveDouble<PlatformDataDouble>::Get().FetchArea();
}

// ---------------------------------------------------------------- control

EFI_STATUS EFIAPI PrepareMember() {
  ServiceCall Call("PlatformControl.Prepare", CALLER);
  return Call.Return(EFI_SUCCESS);
}

EFI_STATUS EFIAPI PollPendingMember(UINT8 *Pending) {
  ServiceCall Call("PlatformControl.PollPending", CALLER);
  // Must come before the byte is read. This path returns without reaching the double, so such a
  // call does not count in PollCalls() and uses up no pattern entry.
  if (Pending == nullptr) {
    Call.Sim().Violation("PollPending called with a null byte pointer");
    return Call.Return(EFI_INVALID_PARAMETER);
  }
  // Keeps the old value for the trace, since the double may overwrite it.
  uint8_t Found = *Pending;
  ActiveDouble<PlatformControlDouble>::Get().PollPending(Pending);
  Call.Detail("found " + Hex(Found) + ", wrote " + Hex(*Pending));
  return Call.Return(EFI_SUCCESS);
}

template <size_t Index> UINT8 EFIAPI GetFlagMember() {
  // Same order as Flags_: A, B, C.
  static constexpr const char *Names[] = {"PlatformControl.GetFlagA", "PlatformControl.GetFlagB",
                                          "PlatformControl.GetFlagC"};
  ServiceCall Call(Names[Index], CALLER);
  uint8_t Flag = ActiveDouble<PlatformControlDouble>::Get().Flag(Index);
  Call.Detail("=> " + Hex(Flag));
  return Flag;
}

// The option is only traced; nothing is stored, and no live double is needed.
template <char Which> EFI_STATUS EFIAPI SetOptionMember(UINT8 Option) {
  ServiceCall Call(std::string("PlatformControl.SetOption") + Which, CALLER);
  Call.Detail(Hex(Option));
  return Call.Return(EFI_SUCCESS);
}

} // namespace

// Starts with one zeroed area, because the accessors and FetchArea all use back().
PlatformDataDouble::PlatformDataDouble() : Areas_{std::vector<uint8_t>(AreaSize, 0)} {
  FillWithOtherMembers<DataTag>(Table_);
  Table_.GetPlatformDataArea = GetPlatformDataAreaMember;
}

void PlatformDataDouble::FillArea(uint8_t Value) {
  std::fill(Areas_.back().begin(), Areas_.back().end(), Value);
}

uint8_t *PlatformDataDouble::FetchArea() {
  // Writes made to the current area before this fetch are carried over; later writes through the
  // old pointer are not.
  Areas_.push_back(Areas_.back()); // a deque keeps the earlier areas in place
  return Areas_.back().data();
}

PlatformControlDouble::PlatformControlDouble() {
  // Must precede the assignments, or it would replace the modelled members.
  FillWithOtherMembers<ControlTag>(Table_);
  Table_.Prepare = PrepareMember;
  Table_.PollPending = PollPendingMember;
  Table_.GetFlagA = GetFlagMember<0>;
  Table_.GetFlagB = GetFlagMember<1>;
  Table_.GetFlagC = GetFlagMember<2>;
  Table_.SetOptionA = SetOptionMember<'A'>;
  Table_.SetOptionB = SetOptionMember<'B'>;
}

void PlatformControlDouble::PollPending(UINT8 *Pending) {
  // Counted even if the pattern is empty or the entry writes nothing.
  size_t Call = PollCalls_++;
  if (PollPattern_.empty())
    return;
  // Past the end, the last entry is used again: with {1, nullopt, 0} the calls write 1, nothing,
  // 0, and then 0 each time. The empty case has to return earlier, since size() - 1 would wrap
  // around.
  const std::optional<uint8_t> &Writes = PollPattern_[std::min(Call, PollPattern_.size() - 1)];
  if (Writes)
    *Pending = *Writes;
}

} // namespace hostfw
