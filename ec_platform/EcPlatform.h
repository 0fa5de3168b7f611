// The operations of EcPlatformDxe: its start-up and the steps it calls.
// What the steps share, the located interfaces, is in PlatformInterfaces.h.
#pragma once
#include "../platform/ServiceBinding.h"

EFI_STATUS EcPlatformEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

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
