// Each fuzz input brings its own firmware: a probe binds it afresh.
#pragma once
#include "platform/ServiceBinding.h"

inline void BindScenario(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BoundSystemTable = nullptr;
  BindServices(ImageHandle, SystemTable);
}
