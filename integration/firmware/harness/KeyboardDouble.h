// The keyboard side of the hotkey: doubles of keyboard handles (simple
// pointer and simple text input ex), a watch on the firmware's own text input
// ex handles, and simulated keystrokes.
//
// Every RegisterKeyNotify that reaches a double or a watched firmware handle
// is reported with the key data and the function:
//   key RegisterKeyNotify on double 2 scan 0x23 unicode 0x0 shift 0x0 toggle 0x0
//       function EcPlatformDxe+0x1234 status 0x0 tpl 8
// A keystroke calls every registered function whose key data it matches, at
// TPL_CALLBACK as a keyboard driver's key notification runs, between two
// lines that mark the keystroke:
//   key press scan 0x23 begin
//   key press scan 0x23 notify double 2 returns 0x0
//   key press scan 0x23 notified 1
#pragma once

enum class KeyboardHandle { PointerOnly, TextInputOnly, Both, AddTextInput };

// A new handle with the protocols named (AddTextInput: text input ex onto
// the handle made last); the simple pointer protocol goes on first.
void AddKeyboardHandle(KeyboardHandle Kind);
// Watches RegisterKeyNotify on every firmware handle that carries both the
// simple pointer and the text input ex protocols; calls go on to the firmware.
// Reports every simple pointer handle in the firmware's search order:
//   keyboard search-order 1 firmware 1 text-input-ex yes
//   keyboard search-order 2 double 1
void WatchFirmwareKeyboards();
// Uninstalls the simple pointer protocol from every handle that carries it.
void RemoveSimplePointers();
// The keystroke of the hotkey: scan code 0x23, no character.
void PressHotkey();
// Reports the key registrations still held ("key outstanding <count>"),
// hands the firmware keyboards' back to them, and forgets the doubles and
// the watch: their protocols are uninstalled by the spy's undo.
void ForgetKeyboards();
