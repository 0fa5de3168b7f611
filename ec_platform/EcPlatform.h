// Module state and operations of EcPlatformDxe shared between its files.
#pragma once
#include "../platform/ServiceBinding.h"
#include "../platform/protocols/PlatformControl.h"
#include "../platform/protocols/PlatformData.h"

// Located once by the entry; null when the protocol was not found.
extern PLATFORM_DATA_PROTOCOL *PlatformData;
extern PLATFORM_CONTROL_PROTOCOL *PlatformControl;

EFI_STATUS EcPlatformEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The first instance of a protocol, or null when there is none: a failed
// search leaves nothing the firmware wrote into the out-parameter, so no
// later call can go through a stale value.
VOID *LocateInterface(const EFI_GUID &Guid);

// ---- Setup options and controller flags. Its first act arms the hotkey
// (RegisterHotkeyNotify), as the start-up order has it.
void SyncSetupAndControllerFlags();

// ---- ECDT.
// The notification event is closed again when its registration fails.
EFI_STATUS RegisterAcpiSupportNotify();
void EFIAPI PublishEcdtOnAcpiSupport(EFI_EVENT Event, VOID *Context);

// ---- Hotkey SMI.
void EFIAPI RegisterHotkeyNotify(EFI_EVENT Event, VOID *Context);
// Closes the protocol-notify event and unregisters the key notification,
// whichever exists, for an entry about to fail.
void WithdrawHotkey();

// ---- 8042.
// Writes the 8042 command byte; gives up, writing nothing further, when the
// controller does not take a byte within its bound.
void WriteKbcCommandByte();
