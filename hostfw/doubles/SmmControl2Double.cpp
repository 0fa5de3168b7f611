#include "SmmControl2Double.h"

#include "../Simulator.h"
#include "Members.h"

#define CALLER __builtin_return_address(0)

namespace hostfw {

namespace {

EFI_STATUS EFIAPI ClearMember(EFI_SMM_CONTROL2_PROTOCOL *, BOOLEAN) {
  return UnmodelledCall("SmmControl2.Clear", CALLER);
}

std::string ByteArg(const std::optional<uint8_t> &Byte) { return Byte ? Hex(*Byte) : "null"; }

} // namespace

SmmControl2Double::SmmControl2Double() : Binding_{{TriggerMember, ClearMember, 0}, this} {}

EFI_STATUS EFIAPI SmmControl2Double::TriggerMember(EFI_SMM_CONTROL2_PROTOCOL *This, UINT8 *CommandPort,
                                                  UINT8 *DataPort, BOOLEAN Periodic,
                                                  UINTN ActivationInterval) {
  ServiceCall Call("SmmControl2.Trigger", CALLER);
  Trigger T;
  if (CommandPort)
    T.Command = *CommandPort;
  if (DataPort)
    T.Data = *DataPort;
  T.Periodic = Periodic;
  T.ActivationInterval = ActivationInterval;
  T.Tpl = Call.Sim().Firmware().CurrentTpl();
  Call.Detail("command " + ByteArg(T.Command) + ", data " + ByteArg(T.Data) + ", periodic " +
              std::to_string(Periodic) + ", interval " + std::to_string(ActivationInterval));
  if (auto Fault = Call.Fault(EFI_DEVICE_ERROR))
    return Call.Return(*Fault);
  reinterpret_cast<Binding *>(This)->Self->Triggers_.push_back(T);
  return Call.Return(EFI_SUCCESS);
}

} // namespace hostfw
