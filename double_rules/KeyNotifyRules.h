// How a keyboard driver treats key notifications, for both keyboard doubles
// (the simulator's and the OVMF harness's): a keystroke matches a
// registration by scan code and character always, by shift and toggle state
// only when the registration marks them valid; the same key data with the
// same function is registered once, and registering it again gives back the
// first notify handle, as the firmware's own keyboard drivers do.
#pragma once
#include "platform/protocols/SimpleTextInputEx.h"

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

constexpr bool SameKeyRegistration(const EFI_KEY_DATA &A, EFI_KEY_NOTIFY_FUNCTION FunctionA, const EFI_KEY_DATA &B,
                                   EFI_KEY_NOTIFY_FUNCTION FunctionB) {
  return FunctionA == FunctionB && A.Key.ScanCode == B.Key.ScanCode && A.Key.UnicodeChar == B.Key.UnicodeChar &&
         A.KeyState.KeyShiftState == B.KeyState.KeyShiftState &&
         A.KeyState.KeyToggleState == B.KeyState.KeyToggleState;
}
