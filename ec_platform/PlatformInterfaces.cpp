// The located platform interfaces and the protocol search.
#include "PlatformInterfaces.h"

PLATFORM_DATA_PROTOCOL *PlatformData;
PLATFORM_CONTROL_PROTOCOL *PlatformControl;

VOID *LocateInterface(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices->LocateProtocol(GuidArgument(Guid), nullptr, &Interface)))
    return nullptr;
  return Interface;
}
