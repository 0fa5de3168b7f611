/*
 * Publishes an SMM Control2 protocol whose functions report their arguments and raise no SMI.
 */
#include "SmmControlDouble.h"

#include "DebugPort.h"
#include "FaultPlan.h"
#include "Tpl.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/SmmControl2.h"

namespace {

// Static, because the firmware hands out this very address for as long as the protocol stays
// installed.
EFI_SMM_CONTROL2_PROTOCOL SmmControl;

// A null pointer is reported as 0x100, a value no byte can have.
UINT64 ByteAt(const UINT8 *Pointer) { return Pointer == nullptr ? 0x100 : *Pointer; }

EFI_STATUS EFIAPI Trigger(EFI_SMM_CONTROL2_PROTOCOL *This, UINT8 *CommandPort, UINT8 *DataPort,
                          BOOLEAN Periodic, UINTN ActivationInterval) {
  EFI_STATUS Status = EFI_SUCCESS;
  // The fault plan can put an error into Status; the report is written either way, so a failed
  // trigger shows too.
  FailThisCall(FailingService::SmmTrigger, &Status);
  Report<Kinds::SmmTrigger>(ByteAt(CommandPort), ByteAt(DataPort), static_cast<UINT64>(Periodic), ActivationInterval,
                            This == &SmmControl ? "double" : "other", CurrentTpl());
  return Status;
}

EFI_STATUS EFIAPI Clear(EFI_SMM_CONTROL2_PROTOCOL *, BOOLEAN Periodic) {
  Report<Kinds::SmmClear>(static_cast<UINT64>(Periodic));
  return EFI_SUCCESS;
}

} // namespace

void InstallSmmControlDouble() {
  VOID *Existing = nullptr;
  // Looked up before the installation below, or the search could find the double itself.
  EFI_STATUS Found =
      BootServices->LocateProtocol(GuidArgument(EFI_SMM_CONTROL2_PROTOCOL_GUID), nullptr, &Existing);
  SmmControl = {Trigger, Clear, 0};
  // A null handle makes the firmware create a new one for the protocol.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices->InstallProtocolInterface(
      &Handle, GuidArgument(EFI_SMM_CONTROL2_PROTOCOL_GUID), EFI_NATIVE_INTERFACE, &SmmControl);
  Report<Kinds::SmmInstalled>(Status, EFI_ERROR(Found) ? "no" : "yes");
}
