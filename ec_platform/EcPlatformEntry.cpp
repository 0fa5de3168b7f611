// Start-up of EcPlatformDxe, in its fixed order.
#include "EcPlatform.h"

PLATFORM_DATA_PROTOCOL *PlatformData;
PLATFORM_CONTROL_PROTOCOL *PlatformControl;

// A failed search leaves the interface null whatever the firmware wrote
// into the out-parameter, so no later call can go through a stale value.
static VOID *LocatePlatformProtocol(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(BootServices->LocateProtocol(GuidArgument(Guid), nullptr, &Interface)))
    return nullptr;
  return Interface;
}

EFI_STATUS EcPlatformEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  PlatformData = static_cast<PLATFORM_DATA_PROTOCOL *>(LocatePlatformProtocol(PlatformDataProtocolGuid));
  PlatformControl =
      static_cast<PLATFORM_CONTROL_PROTOCOL *>(LocatePlatformProtocol(PlatformControlProtocolGuid));
  SyncSetupAndControllerFlags();
  EFI_STATUS Status = RegisterAcpiSupportNotify();
  // The firmware unloads an image whose entry fails: nothing it registered
  // may be left pointing into it. Withdrawn here, nothing can register again
  // before the entry returns.
  if (EFI_ERROR(Status))
    WithdrawHotkey();
  PublishEcdtOnAcpiSupport(nullptr, nullptr);
  WriteKbcCommandByte();
  return Status;
}
