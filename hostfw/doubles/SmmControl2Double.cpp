/*
 * Binds a protocol table to its owning double, so that a trigger call reaches that object's list
 * of triggers. TriggerMember copies the call's arguments first, then hands Serve a lambda that
 * appends them and returns success.
 */
#include "SmmControl2Double.h"

#include "../ServiceCall.h"
#include "Members.h"

namespace hostfw {

namespace {

EFI_STATUS EFIAPI ClearMember(EFI_SMM_CONTROL2_PROTOCOL *, BOOLEAN) {
  return UnmodelledCall("SmmControl2.Clear", CALLER);
}

} // namespace

SmmControl2Double::SmmControl2Double() : Binding_{{TriggerMember, ClearMember, 0}, this} {}

EFI_STATUS EFIAPI SmmControl2Double::TriggerMember(EFI_SMM_CONTROL2_PROTOCOL *This, UINT8 *CommandPort,
                                                  UINT8 *DataPort, BOOLEAN Periodic,
                                                  UINTN ActivationInterval) {
  ServiceCall Call(Service::SmmTrigger, CALLER);
  Trigger T;
  if (CommandPort)
    T.Command = *CommandPort;
  if (DataPort)
    T.Data = *DataPort;
  T.Periodic = Periodic;
  T.ActivationInterval = ActivationInterval;
  T.Tpl = Call.Sim().Firmware().CurrentTpl();
  Call.Args({T.Command.value_or(NullArgument), T.Data.value_or(NullArgument), Periodic, ActivationInterval});
  return Call.Serve([&] {
    // The cast holds because Protocol is the first member of Binding, so both share one address.
    reinterpret_cast<Binding *>(This)->Self->Triggers_.push_back(T);
    return EFI_SUCCESS;
  });
}

} // namespace hostfw
