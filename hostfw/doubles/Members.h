// What the protocol doubles share: an active double of a table whose members
// take no instance argument is found through one pointer per kind, and a
// platform table's slots that the drivers must not call report by name
// (through UnmodelledCall, ServiceCall.h).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "../../double_rules/PlatformTableRules.h"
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

// For FillPlatformSlots: a call through a platform table's slot that the
// driver must not call is an unmodelled call, named by the table (Tag's
// Name) and the slot's byte offset.
template <class Tag> void UnmodelledSlot(UINTN Slot, const VOID *ReturnAddress) {
  UnmodelledCall(std::string(Tag::Name) + " member at offset " + Hex(Slot * sizeof(UINTN)), ReturnAddress);
}

} // namespace hostfw
