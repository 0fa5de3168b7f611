// The firmware services and protocol members that the simulator models, by
// name: the trampolines (FirmwareTables.cpp and the doubles) name their
// service by this enum, the trace and the fault plan keep it. What each one
// is, is in the service table (Services.h).
#pragma once
#include <cstdint>

namespace hostfw {

enum class Service : uint8_t {
  // Boot services.
  RaiseTpl,
  RestoreTpl,
  AllocatePool,
  FreePool,
  CreateEvent,
  SetTimer,
  SignalEvent,
  CloseEvent,
  CheckEvent,
  InstallProtocolInterface,
  ReinstallProtocolInterface,
  UninstallProtocolInterface,
  HandleProtocol,
  RegisterProtocolNotify,
  LocateHandle,
  LocateHandleBuffer,
  LocateProtocol,
  CopyMem,
  SetMem,
  // Runtime services.
  GetVariable,
  SetVariable,
  // Members of the protocol doubles.
  SetAcpiTable,
  GetPlatformDataArea,
  Prepare,
  PollPending,
  GetFlagA,
  GetFlagB,
  GetFlagC,
  SetOptionA,
  SetOptionB,
  SmmTrigger,
  RegisterKeyNotify,
  UnregisterKeyNotify,
  // A service or member outside the model; the trace entry names it.
  Unmodelled,
};

} // namespace hostfw
