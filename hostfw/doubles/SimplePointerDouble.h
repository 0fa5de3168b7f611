// The simple pointer protocol that a console handle carries beside its
// keyboard; the drivers only search for it, so every member reports by name.
#pragma once
#include "../../platform/protocols/SimplePointer.h"

namespace hostfw {

class SimplePointerDouble {
public:
  SimplePointerDouble();
  EFI_SIMPLE_POINTER_PROTOCOL *Interface() { return &Protocol_; }

private:
  EFI_SIMPLE_POINTER_MODE Mode_{};
  EFI_SIMPLE_POINTER_PROTOCOL Protocol_{};
};

} // namespace hostfw
