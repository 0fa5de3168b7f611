// How a keyboard driver decides that a keystroke matches a registered key
// notification: scan code and character always, the shift and toggle states
// only when the registration marks them valid. Both keyboard doubles (the
// simulator's and the OVMF harness's) follow it.
#pragma once
#include "protocols/SimpleTextInputEx.h"

constexpr bool KeyDataMatches(const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Pressed) {
  if (Registered.Key.ScanCode != Pressed.Key.ScanCode || Registered.Key.UnicodeChar != Pressed.Key.UnicodeChar)
    return false;
  if ((Registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
      Registered.KeyState.KeyShiftState != Pressed.KeyState.KeyShiftState)
    return false;
  if ((Registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) != 0 &&
      Registered.KeyState.KeyToggleState != Pressed.KeyState.KeyToggleState)
    return false;
  return true;
}
