// Start-up of EcPlatformDxe, in its fixed order.
#include "EcPlatform.h"
#include "PlatformInterfaces.h"

EFI_STATUS EcPlatformEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  PlatformData = static_cast<PLATFORM_DATA_PROTOCOL *>(LocateInterface(PlatformDataProtocolGuid));
  PlatformControl =
      static_cast<PLATFORM_CONTROL_PROTOCOL *>(LocateInterface(PlatformControlProtocolGuid));
  // Arms the hotkey, then hands over the Setup options and controller flags.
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
