/*
 * Stands in for keyboards, intercepts key registrations on the firmware's own, and plays a
 * keystroke to whoever registered. Doubles and watched handles both feed one list of
 * registrations, in order of arrival, which PressHotkey walks and ForgetKeyboards empties. Each
 * registration names its keyboard by a kind and a number counted from 1, the index into Doubles or
 * Watched plus one. WatchFirmwareKeyboards tells doubles from firmware handles by comparing them
 * with Doubles, and the functions it puts in place pass calls on through the saved originals. The
 * fault plan can make registering or unregistering fail.
 */
#include "KeyboardDouble.h"

#include "DebugPort.h"
#include "FaultPlan.h"
#include "ImageLoader.h"
#include "Tpl.h"
#include "double_rules/KeyNotifyRules.h"
#include "platform/ServiceBinding.h"
#include "platform/protocols/SimplePointer.h"
#include "platform/protocols/SimpleTextInputEx.h"

namespace {

constexpr UINTN MaxKeyboards = 4;
constexpr UINTN MaxRegistrations = 8;
constexpr UINT16 HotkeyScanCode = 0x23;

// The protocol structures sit inside the record because the firmware is handed their addresses,
// and DoubleNumber recognises a double by the address of its TextInput. A record must therefore
// stay where it is while installed.
struct KeyboardDouble {
  EFI_HANDLE Handle;
  EFI_SIMPLE_POINTER_PROTOCOL Pointer;
  EFI_SIMPLE_POINTER_MODE PointerMode;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL TextInput;
};
KeyboardDouble Doubles[MaxKeyboards];
UINTN DoubleCount;

// A firmware handle whose RegisterKeyNotify is watched.
struct WatchedKeyboard {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInput;
  EFI_REGISTER_KEYSTROKE_NOTIFY Original;
  EFI_UNREGISTER_KEYSTROKE_NOTIFY OriginalUnregister;
};
WatchedKeyboard Watched[MaxKeyboards];
UINTN WatchedCount;

// Whose keyboard took a registration, as reports name it; compared by address.
constexpr char DoubleKeyboard[] = "double";
constexpr char FirmwareKeyboard[] = "firmware";

struct KeyRegistration {
  const char *Kind; // DoubleKeyboard or FirmwareKeyboard
  UINTN Number;
  EFI_KEY_DATA KeyData;
  EFI_KEY_NOTIFY_FUNCTION Function;
  VOID *NotifyHandle;
};
KeyRegistration Registrations[MaxRegistrations];
UINTN RegistrationCount;
// The last handle value given out by a double. It is raised before use, so the first handle is 1
// and never null, and it does not fall on unregistering, so no value comes back before
// ForgetKeyboards.
UINTN NotifyHandles;

// A wait event needs a notification function; this one never signals the event, so a wait on a
// double's key or pointer event finds no input.
VOID EFIAPI IgnoreWait(EFI_EVENT, VOID *) {}

EFI_STATUS EFIAPI PointerReset(EFI_SIMPLE_POINTER_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI PointerGetState(EFI_SIMPLE_POINTER_PROTOCOL *, EFI_SIMPLE_POINTER_STATE *) {
  return EFI_NOT_READY;
}
EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI TextReadKey(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *) { return EFI_NOT_READY; }
EFI_STATUS EFIAPI TextSetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_TOGGLE_STATE *) {
  return EFI_SUCCESS;
}
// Takes the registration that Handle names out of the list, keeping the
// others in order: a keystroke notifies them in the order they came.
void ForgetRegistration(const char *Kind, UINTN Number, VOID *Handle) {
  UINTN I = 0;
  while (I < RegistrationCount && !(Registrations[I].Kind == Kind && Registrations[I].Number == Number &&
                                    Registrations[I].NotifyHandle == Handle))
    ++I;
  if (I == RegistrationCount)
    return;
  // The count drops first, so I + 1 stays within the old list: removing the first of three moves
  // entry 1 to 0 and 2 to 1.
  for (--RegistrationCount; I < RegistrationCount; ++I)
    Registrations[I] = Registrations[I + 1];
}

void ReportUnregistration(const char *Kind, UINTN Number, VOID *Handle, EFI_STATUS Status) {
  Report<Kinds::UnregisterKeyNotify>(Kind, static_cast<UINT64>(Number), reinterpret_cast<UINT64>(Handle), Status,
                                     CurrentTpl());
}

UINTN DoubleNumber(const EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  for (UINTN I = 0; I < DoubleCount; ++I)
    if (&Doubles[I].TextInput == This)
      return I + 1;
  return 0;
}

EFI_STATUS EFIAPI TextUnregister(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *Handle) {
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Number = DoubleNumber(This);
  // An injected failure leaves the registration in the list, so later keystrokes still reach it.
  if (!FailThisCall(FailingService::UnregisterKeyNotify, &Status))
    ForgetRegistration(DoubleKeyboard, Number, Handle);
  ReportUnregistration(DoubleKeyboard, Number, Handle, Status);
  return Status;
}

const KeyRegistration *Registered(const char *Kind, UINTN Number, const EFI_KEY_DATA &KeyData,
                                  EFI_KEY_NOTIFY_FUNCTION Function) {
  for (UINTN I = 0; I < RegistrationCount; ++I) {
    const KeyRegistration &R = Registrations[I];
    if (R.Kind == Kind && R.Number == Number && SameKeyRegistration(R.KeyData, R.Function, KeyData, Function))
      return &R;
  }
  return nullptr;
}

// A registration the keyboard already holds is reported but kept once.
void RecordRegistration(const char *Kind, UINTN Number, const EFI_KEY_DATA *KeyData,
                        EFI_KEY_NOTIFY_FUNCTION Function, VOID *NotifyHandle, EFI_STATUS Status) {
  UINT64 Offset = 0;
  // DriverAt leaves Offset alone when it finds no driver, so a function elsewhere is reported with
  // offset 0.
  const char *Image = DriverAt(reinterpret_cast<const void *>(Function), &Offset);
  EFI_KEY_DATA Key = KeyData != nullptr ? *KeyData : EFI_KEY_DATA{};
  Report<Kinds::RegisterKeyNotify>(
      Kind, Number, static_cast<UINT64>(Key.Key.ScanCode), static_cast<UINT64>(Key.Key.UnicodeChar),
      static_cast<UINT64>(Key.KeyState.KeyShiftState), static_cast<UINT64>(Key.KeyState.KeyToggleState),
      CodeAt(Image != nullptr ? Image : "elsewhere", Offset).Text, Status, CurrentTpl());
  // The null test has to come before Registered, which takes the key data by reference. Once eight
  // registrations are held, a further one is reported but gets no keystrokes.
  if (EFI_ERROR(Status) || KeyData == nullptr || RegistrationCount == MaxRegistrations ||
      Registered(Kind, Number, *KeyData, Function) != nullptr)
    return;
  Registrations[RegistrationCount++] = {Kind, Number, *KeyData, Function, NotifyHandle};
}

// Checks for an injected failure first, then for bad arguments, then for a repeat. The same key
// data and function on the same double get the handle given before, say 1 again, while a new pair
// gets the next number.
EFI_STATUS EFIAPI DoubleRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                          EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  UINTN Number = DoubleNumber(This);
  EFI_STATUS Status = EFI_SUCCESS;
  if (FailThisCall(FailingService::RegisterKeyNotify, &Status)) {
    // fails as the real one does, holding nothing
  } else if (KeyData == nullptr || Function == nullptr || NotifyHandle == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (const KeyRegistration *Known = Registered(DoubleKeyboard, Number, *KeyData, Function)) {
    *NotifyHandle = Known->NotifyHandle;
  } else {
    *NotifyHandle = reinterpret_cast<VOID *>(++NotifyHandles);
  }
  // NotifyHandle may be null when the call failed, so it is read only on success.
  RecordRegistration(DoubleKeyboard, Number, KeyData, Function, EFI_ERROR(Status) ? nullptr : *NotifyHandle, Status);
  return Status;
}

EFI_STATUS EFIAPI WatchedRegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                           EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  for (UINTN I = 0; I < WatchedCount; ++I)
    if (Watched[I].TextInput == This) {
      EFI_STATUS Status;
      // An injected failure takes the place of the firmware's call, which then never sees the
      // registration.
      if (!FailThisCall(FailingService::RegisterKeyNotify, &Status))
        Status = Watched[I].Original(This, KeyData, Function, NotifyHandle);
      RecordRegistration(FirmwareKeyboard, I + 1, KeyData, Function, EFI_ERROR(Status) ? nullptr : *NotifyHandle, Status);
      return Status;
    }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI WatchedUnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *Handle) {
  for (UINTN I = 0; I < WatchedCount; ++I)
    if (Watched[I].TextInput == This) {
      EFI_STATUS Status;
      if (!FailThisCall(FailingService::UnregisterKeyNotify, &Status))
        Status = Watched[I].OriginalUnregister(This, Handle);
      // After a failure the firmware may still hold the registration, so it stays listed for
      // keystrokes and for ForgetKeyboards to hand back.
      if (!EFI_ERROR(Status))
        ForgetRegistration(FirmwareKeyboard, I + 1, Handle);
      ReportUnregistration(FirmwareKeyboard, I + 1, Handle, Status);
      return Status;
    }
  return EFI_INVALID_PARAMETER;
}

bool Install(EFI_HANDLE *Handle, const EFI_GUID &Guid, VOID *Interface, const char *What) {
  EFI_STATUS Status =
      BootServices->InstallProtocolInterface(Handle, GuidArgument(Guid), EFI_NATIVE_INTERFACE, Interface);
  // AddKeyboardHandle has already counted the double, so DoubleCount is its number.
  Report<Kinds::KeyboardInstalled>(What, static_cast<UINT64>(DoubleCount), Status);
  return !EFI_ERROR(Status);
}

void InstallPointer(KeyboardDouble &K) {
  K.PointerMode = {};
  K.Pointer = {PointerReset, PointerGetState, nullptr, &K.PointerMode};
  // The event is made after the assignment above, which would otherwise overwrite it with null.
  BootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, IgnoreWait, nullptr, &K.Pointer.WaitForInput);
  Install(&K.Handle, EFI_SIMPLE_POINTER_PROTOCOL_GUID, &K.Pointer, "SimplePointer");
}

void InstallTextInput(KeyboardDouble &K) {
  K.TextInput = {TextReset, TextReadKey, nullptr, TextSetState, DoubleRegisterKeyNotify, TextUnregister};
  BootServices->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, IgnoreWait, nullptr, &K.TextInput.WaitForKeyEx);
  Install(&K.Handle, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, &K.TextInput, "SimpleTextInputEx");
}

// The handles with the simple pointer protocol, in the firmware's order; the
// caller frees the buffer.
UINTN PointerHandles(EFI_HANDLE **Handles) {
  UINTN Count = 0;
  if (EFI_ERROR(BootServices->LocateHandleBuffer(ByProtocol, GuidArgument(EFI_SIMPLE_POINTER_PROTOCOL_GUID),
                                                 nullptr, &Count, Handles)))
    return 0;
  return Count;
}

} // namespace

void AddKeyboardHandle(KeyboardHandle Kind) {
  if (Kind == KeyboardHandle::AddTextInput) {
    if (DoubleCount != 0)
      InstallTextInput(Doubles[DoubleCount - 1]);
    return;
  }
  if (DoubleCount == MaxKeyboards)
    return;
  KeyboardDouble &K = Doubles[DoubleCount++];
  // A null handle makes the first installation create a new one and store it here; the second
  // protocol then joins it. A slot used before ForgetKeyboards still holds its old handle, so it
  // is cleared.
  K.Handle = nullptr;
  if (Kind != KeyboardHandle::TextInputOnly)
    InstallPointer(K);
  if (Kind != KeyboardHandle::PointerOnly)
    InstallTextInput(K);
}

void WatchFirmwareKeyboards() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = PointerHandles(&Handles);
  for (UINTN I = 0; I < Count && WatchedCount < MaxKeyboards; ++I) {
    UINTN Double = 0;
    for (UINTN K = 0; K < DoubleCount; ++K)
      if (Doubles[K].Handle == Handles[I])
        Double = K + 1;
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInput = nullptr;
    bool HasTextInput = !EFI_ERROR(BootServices->HandleProtocol(
        Handles[I], GuidArgument(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID), reinterpret_cast<VOID **>(&TextInput)));
    if (Double != 0) {
      Report<Kinds::SearchOrderDouble>(static_cast<UINT64>(I + 1), static_cast<UINT64>(Double));
      continue;
    }
    // WatchedCount + 1 is the number the handle gets in registration reports if it is watched; one
    // without text input uses up no number.
    Report<Kinds::SearchOrderFirmware>(static_cast<UINT64>(I + 1), static_cast<UINT64>(WatchedCount + 1),
                                       HasTextInput ? "yes" : "no");
    if (!HasTextInput)
      continue;
    // The originals are saved before the two pointers are replaced; the other way round the watch
    // would call itself.
    Watched[WatchedCount++] = {TextInput, TextInput->RegisterKeyNotify, TextInput->UnregisterKeyNotify};
    TextInput->RegisterKeyNotify = WatchedRegisterKeyNotify;
    TextInput->UnregisterKeyNotify = WatchedUnregisterKeyNotify;
  }
  if (Handles != nullptr)
    BootServices->FreePool(Handles);
}

void RemoveSimplePointers() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = PointerHandles(&Handles);
  for (UINTN I = 0; I < Count; ++I) {
    VOID *Pointer = nullptr;
    // Uninstalling needs the exact interface pointer that is installed, so it is looked up first.
    EFI_STATUS Status =
        BootServices->HandleProtocol(Handles[I], GuidArgument(EFI_SIMPLE_POINTER_PROTOCOL_GUID), &Pointer);
    if (!EFI_ERROR(Status))
      Status = BootServices->UninstallProtocolInterface(Handles[I], GuidArgument(EFI_SIMPLE_POINTER_PROTOCOL_GUID),
                                                        Pointer);
    Report<Kinds::PointerUninstalled>(static_cast<UINT64>(I + 1), Status);
  }
  if (Handles != nullptr)
    BootServices->FreePool(Handles);
}

void PressHotkey() {
  Report<Kinds::KeyPressBegin>(static_cast<UINT64>(HotkeyScanCode));
  EFI_KEY_DATA Pressed{};
  Pressed.Key.ScanCode = HotkeyScanCode;
  UINTN Notified = 0;
  for (UINTN I = 0; I < RegistrationCount; ++I) {
    KeyRegistration &R = Registrations[I];
    if (!KeyDataMatches(R.KeyData, Pressed))
      continue;
    ++Notified;
    // RaiseTPL must not be given a level below the current one, so PressHotkey has to be called at
    // TPL_CALLBACK or lower.
    EFI_TPL Old = BootServices->RaiseTPL(TPL_CALLBACK);
    // Each function gets its own copy, so one that writes to its key data cannot change what the
    // next is matched against.
    EFI_KEY_DATA Copy = Pressed;
    // Before the call, so that what the function does follows its delivery.
    UINT64 Offset = 0;
    const char *Image = DriverAt(reinterpret_cast<const void *>(R.Function), &Offset);
    Report<Kinds::DeliveredKey>(Image != nullptr ? Image : "elsewhere", R.Kind, R.Number, CurrentTpl());
    EFI_STATUS Status = R.Function(&Copy);
    BootServices->RestoreTPL(Old);
    Report<Kinds::KeyPressNotify>(static_cast<UINT64>(HotkeyScanCode), R.Kind, R.Number, Status);
  }
  Report<Kinds::KeyPressNotified>(static_cast<UINT64>(HotkeyScanCode), static_cast<UINT64>(Notified));
}

void ForgetKeyboards() {
  Report<Kinds::KeyOutstanding>(static_cast<UINT64>(RegistrationCount));
  // Calls the saved unregister functions directly: going through the watch could run into an
  // injected failure, and would shift the list during the walk. This must happen while Watched is
  // still filled, as the registration's number leads to its entry there.
  for (UINTN I = 0; I < RegistrationCount; ++I)
    if (Registrations[I].Kind == FirmwareKeyboard) {
      WatchedKeyboard &W = Watched[Registrations[I].Number - 1];
      W.OriginalUnregister(W.TextInput, Registrations[I].NotifyHandle);
    }
  for (UINTN I = 0; I < WatchedCount; ++I) {
    Watched[I].TextInput->RegisterKeyNotify = Watched[I].Original;
    Watched[I].TextInput->UnregisterKeyNotify = Watched[I].OriginalUnregister;
  }
  RegistrationCount = 0;
  WatchedCount = 0;
  DoubleCount = 0;
  NotifyHandles = 0;
}
