// The hotkey: a key notification on the keyboard input that raises software
// SMI 0xA5 at every matching keystroke. Armed at start-up, or at a later
// installation of a text-input-ex interface when none is usable yet.
#include "../platform/HandleSearch.h"
#include "../platform/protocols/SimplePointer.h"
#include "../platform/protocols/SimpleTextInputEx.h"
#include "../platform/protocols/SmmControl2.h"
#include "EcPlatform.h"
#include "PlatformInterfaces.h"

constexpr UINT16 HotkeyScanCode = 0x23;
constexpr UINT8 HotkeySmiCommand = 0xA5;
constexpr UINT8 HotkeySmiData = 1;

// What was registered, kept so that a failing entry can withdraw it before
// the firmware unloads the image: the protocol-notify event while waiting,
// the interface and handle of the key notification once armed.
static EFI_EVENT HotkeyEvent;
static EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *HotkeyInput;
static VOID *HotkeyNotifyHandle;

static EFI_STATUS TriggerHotkeySmi() {
  // Located afresh at every keystroke; nothing is cached.
  auto *Control = static_cast<EFI_SMM_CONTROL2_PROTOCOL *>(LocateInterface(EFI_SMM_CONTROL2_PROTOCOL_GUID));
  if (Control == nullptr)
    return EFI_SUCCESS;
  UINT8 Command = HotkeySmiCommand;
  UINT8 Data = HotkeySmiData;
  Control->Trigger(Control, &Command, &Data, FALSE, 0);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HotkeyNotify(EFI_KEY_DATA *) {
  TriggerHotkeySmi();
  return EFI_SUCCESS;
}

// Runs only while the hotkey is unarmed (HotkeyInput null): directly once,
// then at each installation of a text-input-ex interface until one takes the
// key. The search goes by the simple pointer protocol and asks each handle
// for text input ex, so only a handle that carries both is used; the first
// one that takes the key ends it.
void EFIAPI RegisterHotkeyNotify(EFI_EVENT Event, VOID *) {
  EFI_BOOT_SERVICES *Bs = BootServices;
  EFI_KEY_DATA KeyData = {{HotkeyScanCode, 0}, {0, 0}};
  UINTN Count;
  EFI_HANDLE *Handles = LocateHandles(EFI_SIMPLE_POINTER_PROTOCOL_GUID, &Count);
  for (UINTN I = 0; I < Count && HotkeyInput == nullptr; ++I) {
    // A protocol installed with a null interface has no member to call.
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input;
    if (EFI_ERROR(Bs->HandleProtocol(Handles[I], GuidArgument(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID),
                                     reinterpret_cast<VOID **>(&Input))) ||
        Input == nullptr)
      continue;
    if (!EFI_ERROR(Input->RegisterKeyNotify(Input, &KeyData, HotkeyNotify, &HotkeyNotifyHandle)))
      HotkeyInput = Input;
  }
  if (Handles != nullptr)
    Bs->FreePool(Handles);
  if (HotkeyInput != nullptr) {
    if (Event != nullptr) {
      Bs->CloseEvent(Event);
      HotkeyEvent = nullptr;
    }
    return;
  }
  // A notification keeps its event open for the next installation.
  if (Event != nullptr)
    return;
  VOID *Registration;
  if (!EFI_ERROR(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RegisterHotkeyNotify, nullptr,
                                 &HotkeyEvent)))
    Bs->RegisterProtocolNotify(GuidArgument(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID), HotkeyEvent,
                               &Registration);
}

void WithdrawHotkey() {
  if (HotkeyEvent != nullptr)
    BootServices->CloseEvent(HotkeyEvent);
  if (HotkeyInput != nullptr)
    HotkeyInput->UnregisterKeyNotify(HotkeyInput, HotkeyNotifyHandle);
}
