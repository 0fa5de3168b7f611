// The firmware services and protocol members that can fail a driver's call,
// with the status the real one fails with and whether the fail-every-call
// sweep fails it. The simulator's service table and the harness's spy and
// doubles count and fail the same calls from this one table: a driver's
// k-th call of any of these is the same call in both worlds.
// Freestanding: compiled by both worlds.
#pragma once
#include "platform/UefiBase.h"

// In the order of FailingServiceRows.
enum class FailingService : UINT8 {
  AllocatePool,
  FreePool,
  CreateEvent,
  SetTimer,
  SignalEvent,
  CloseEvent,
  InstallProtocolInterface,
  ReinstallProtocolInterface,
  UninstallProtocolInterface,
  HandleProtocol,
  RegisterProtocolNotify,
  LocateHandle,
  LocateHandleBuffer,
  LocateProtocol,
  GetVariable,
  SetVariable,
  SetAcpiTable,
  SmmTrigger,
  RegisterKeyNotify,
  UnregisterKeyNotify,
};

struct FailingServiceRow {
  FailingService Service;
  const char *Name; // as the simulator's trace names it
  EFI_STATUS FailsWith;
  // FreePool fails only for a pointer that is no pool block, CloseEvent only
  // for something that is no event, UnregisterKeyNotify only for a handle its
  // RegisterKeyNotify did not give out: the drivers never pass such
  // arguments, so failing those calls would test an invention of the test
  // world, not the drivers. They are counted all the same.
  bool Swept;
};

inline constexpr FailingServiceRow FailingServiceRows[] = {
    {FailingService::AllocatePool, "AllocatePool", EFI_OUT_OF_RESOURCES, true},
    {FailingService::FreePool, "FreePool", EFI_INVALID_PARAMETER, false},
    {FailingService::CreateEvent, "CreateEvent", EFI_OUT_OF_RESOURCES, true},
    {FailingService::SetTimer, "SetTimer", EFI_INVALID_PARAMETER, true},
    {FailingService::SignalEvent, "SignalEvent", EFI_INVALID_PARAMETER, true},
    {FailingService::CloseEvent, "CloseEvent", EFI_INVALID_PARAMETER, false},
    {FailingService::InstallProtocolInterface, "InstallProtocolInterface", EFI_OUT_OF_RESOURCES, true},
    {FailingService::ReinstallProtocolInterface, "ReinstallProtocolInterface", EFI_NOT_FOUND, true},
    {FailingService::UninstallProtocolInterface, "UninstallProtocolInterface", EFI_NOT_FOUND, true},
    {FailingService::HandleProtocol, "HandleProtocol", EFI_UNSUPPORTED, true},
    {FailingService::RegisterProtocolNotify, "RegisterProtocolNotify", EFI_OUT_OF_RESOURCES, true},
    {FailingService::LocateHandle, "LocateHandle", EFI_NOT_FOUND, true},
    {FailingService::LocateHandleBuffer, "LocateHandleBuffer", EFI_NOT_FOUND, true},
    {FailingService::LocateProtocol, "LocateProtocol", EFI_NOT_FOUND, true},
    {FailingService::GetVariable, "GetVariable", EFI_NOT_FOUND, true},
    {FailingService::SetVariable, "SetVariable", EFI_OUT_OF_RESOURCES, true},
    {FailingService::SetAcpiTable, "AcpiSupport.SetAcpiTable", EFI_OUT_OF_RESOURCES, true},
    {FailingService::SmmTrigger, "SmmControl2.Trigger", EFI_DEVICE_ERROR, true},
    {FailingService::RegisterKeyNotify, "TextInputEx.RegisterKeyNotify", EFI_OUT_OF_RESOURCES, true},
    {FailingService::UnregisterKeyNotify, "TextInputEx.UnregisterKeyNotify", EFI_INVALID_PARAMETER, false},
};
inline constexpr UINTN FailingServiceCount = sizeof(FailingServiceRows) / sizeof(FailingServiceRows[0]);

constexpr bool FailingRowsInOrder() {
  for (UINTN I = 0; I < FailingServiceCount; ++I)
    if (static_cast<UINTN>(FailingServiceRows[I].Service) != I)
      return false;
  return static_cast<UINTN>(FailingService::UnregisterKeyNotify) + 1 == FailingServiceCount;
}
static_assert(FailingRowsInOrder(), "one row per FailingService, in the enum's order");

constexpr const FailingServiceRow &FailingRowOf(FailingService S) { return FailingServiceRows[static_cast<UINTN>(S)]; }
