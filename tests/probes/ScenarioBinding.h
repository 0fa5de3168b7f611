// A probe may stay loaded across scenarios (a fuzz target's does), and each
// scenario brings its own firmware: the binding starts afresh every time.
#pragma once
#include "platform/ServiceBinding.h"

inline void BindScenario(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BoundSystemTable = nullptr;
  BindServices(ImageHandle, SystemTable);
}
