// What the protocol doubles share: an active double of a table whose members
// take no instance argument is found through one pointer per kind, and a
// platform table's slots that the drivers must not call report by name
// (through UnmodelledCall, Simulator.h).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "../../platform/protocols/PlatformControl.h"
#include "../ServiceCall.h"

namespace hostfw {

// The one live double of kind T, for trampolines that get no instance
// argument: set while a T exists; a second T at the same time is refused.
template <class T> class ActiveDouble {
public:
  explicit ActiveDouble(T *Self) {
    if (Current != nullptr)
      throw std::logic_error("only one such protocol double may exist at a time");
    Current = Self;
  }
  ~ActiveDouble() { Current = nullptr; }
  ActiveDouble(const ActiveDouble &) = delete;
  ActiveDouble &operator=(const ActiveDouble &) = delete;

  // Called from inside an image, where no exception may pass.
  static T &Get() {
    if (Current == nullptr) {
      std::fputs("hostfw: protocol member called with no double alive\n", stderr);
      std::abort();
    }
    return *Current;
  }

private:
  static inline T *Current = nullptr;
};

// A slot the driver must not call; it knows its own byte offset.
template <class Tag, size_t Slot> VOID EFIAPI OtherMember() {
  UnmodelledCall(std::string(Tag::Name) + " member at offset " + Hex(Slot * sizeof(UINTN)), __builtin_return_address(0));
}

// Fills every slot of Table with a reporting member; the modelled members
// are written over it afterwards.
template <class Tag, class Table, size_t... Slot>
void FillWithOtherMembers(Table &T, std::index_sequence<Slot...>) {
  auto *Bytes = reinterpret_cast<unsigned char *>(&T);
  PLATFORM_PROTOCOL_OTHER_MEMBER Members[] = {&OtherMember<Tag, Slot>...};
  std::memcpy(Bytes, Members, sizeof Members);
}

// The platform protocols' tables: every slot a reporting member of Tag's name.
template <class Tag, class Table> void FillWithOtherMembers(Table &T) {
  static_assert(sizeof(Table) % sizeof(UINTN) == 0);
  FillWithOtherMembers<Tag>(T, std::make_index_sequence<sizeof(Table) / sizeof(UINTN)>());
}

} // namespace hostfw
