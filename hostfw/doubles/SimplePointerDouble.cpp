/*
 * Fills a simple pointer protocol whose two functions only report an unmodelled call by name; its
 * event is null and its mode pointer leads to the Mode_ in the same object.
 */
#include "SimplePointerDouble.h"

#include "../ServiceCall.h"

namespace hostfw {

namespace {

EFI_STATUS EFIAPI ResetMember(EFI_SIMPLE_POINTER_PROTOCOL *, BOOLEAN) {
  return UnmodelledCall("SimplePointer.Reset", CALLER);
}

EFI_STATUS EFIAPI GetStateMember(EFI_SIMPLE_POINTER_PROTOCOL *, EFI_SIMPLE_POINTER_STATE *) {
  return UnmodelledCall("SimplePointer.GetState", CALLER);
}

} // namespace

SimplePointerDouble::SimplePointerDouble()
    : Protocol_{ResetMember, GetStateMember, nullptr /* WaitForInput: an event */, &Mode_} {}

} // namespace hostfw
