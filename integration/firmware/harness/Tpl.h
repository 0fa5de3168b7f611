// The task priority level the caller runs at, as the firmware keeps it.
#pragma once
#include "platform/ServiceBinding.h"

inline EFI_TPL CurrentTpl() {
  EFI_TPL Current = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  BootServices->RestoreTPL(Current);
  return Current;
}
