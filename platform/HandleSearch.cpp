/*
 * Wraps LocateHandleBuffer; Handles starts null, so a success that writes nothing takes the same
 * branch as an error.
 */
#include "HandleSearch.h"

EFI_HANDLE *LocateHandles(const EFI_GUID &Protocol, UINTN *HandleCount) {
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(BootServices->LocateHandleBuffer(ByProtocol, GuidArgument(Protocol), nullptr, HandleCount,
                                                 &Handles)) ||
      Handles == nullptr) {
    *HandleCount = 0;
    return nullptr;
  }
  return Handles;
}
