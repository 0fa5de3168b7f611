/*
 * Keeps a list of key notifications behind the text input ex protocol and plays keystrokes against
 * it. Register and unregister calls enter through static members, which find their object from the
 * protocol pointer, describe the call to a ServiceCall and let Serve run the working method. Press
 * goes the other way: it picks the registrations that match a key, traces them and calls their
 * functions at NotifyTpl_.
 */
#include "TextInputExDouble.h"

#include <algorithm>

#include "../../double_rules/KeyNotifyRules.h"
#include "../ServiceCall.h"
#include "Members.h"

namespace hostfw {

namespace {

EFI_STATUS EFIAPI ResetMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, BOOLEAN) {
  return UnmodelledCall("TextInputEx.Reset", CALLER);
}

EFI_STATUS EFIAPI ReadKeyStrokeExMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *) {
  return UnmodelledCall("TextInputEx.ReadKeyStrokeEx", CALLER);
}

EFI_STATUS EFIAPI SetStateMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_TOGGLE_STATE *) {
  return UnmodelledCall("TextInputEx.SetState", CALLER);
}

} // namespace

std::vector<uint64_t> KeyFields(const EFI_KEY_DATA &Key) {
  return {Key.Key.ScanCode, Key.Key.UnicodeChar, Key.KeyState.KeyShiftState, Key.KeyState.KeyToggleState};
}

TextInputExDouble::TextInputExDouble(std::string Name)
    : Sim_(Simulator::Active()), Name_(std::move(Name)),
      Binding_{{ResetMember, ReadKeyStrokeExMember, nullptr /* WaitForKeyEx: an event, not a member */,
                SetStateMember, RegisterKeyNotifyMember, UnregisterKeyNotifyMember},
               this} {
  // The simulator that Active() returned must outlive this double, since the destructor uses the
  // same reference to withdraw the pointer given here.
  Sim_.AddPointerHolder(this);
}

TextInputExDouble::~TextInputExDouble() { Sim_.RemovePointerHolder(this); }

TextInputExDouble &TextInputExDouble::Of(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  // Valid only for a pointer from Interface(): Protocol comes first in Binding, so its address is
  // also the Binding's.
  return *reinterpret_cast<Binding *>(This)->Self;
}

EFI_STATUS EFIAPI TextInputExDouble::RegisterKeyNotifyMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                          EFI_KEY_DATA *KeyData,
                                                          EFI_KEY_NOTIFY_FUNCTION Function,
                                                          VOID **NotifyHandle) {
  TextInputExDouble &Self = Of(This);
  ServiceCall Call(Service::RegisterKeyNotify, CALLER);
  Call.Text(Self.Name_);
  if (KeyData != nullptr)
    Call.Args(KeyFields(*KeyData));
  return Call.Serve([&] { return Self.RegisterKeyNotify(KeyData, Function, NotifyHandle); });
}

EFI_STATUS TextInputExDouble::RegisterKeyNotify(const EFI_KEY_DATA *KeyData, EFI_KEY_NOTIFY_FUNCTION Function,
                                                VOID **NotifyHandle) {
  // The scripted failure comes before the argument checks, so it is returned even for null
  // arguments.
  if (RegisterFailure_)
    return *RegisterFailure_;
  if (KeyData == nullptr || Function == nullptr || NotifyHandle == nullptr)
    return EFI_INVALID_PARAMETER;
  // Registering the same key and function again gives back the first handle and adds no entry, so
  // one unregister removes it.
  for (const KeyNotification &N : Notifications_)
    if (SameKeyRegistration(N.Key, N.Function, *KeyData, Function)) {
      *NotifyHandle = reinterpret_cast<VOID *>(N.Id);
      return EFI_SUCCESS;
    }
  // Ids start at 1 and are not reused, so no handle is null: after 1 and 2 are given out and 1 is
  // removed, the next is 3.
  Notifications_.push_back({*KeyData, Function, NextId_++});
  *NotifyHandle = reinterpret_cast<VOID *>(Notifications_.back().Id);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInputExDouble::UnregisterKeyNotifyMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                            VOID *NotificationHandle) {
  TextInputExDouble &Self = Of(This);
  ServiceCall Call(Service::UnregisterKeyNotify, CALLER);
  Call.Text(Self.Name_).Args({Address(NotificationHandle)});
  return Call.Serve([&] { return Self.UnregisterKeyNotify(NotificationHandle); });
}

EFI_STATUS TextInputExDouble::UnregisterKeyNotify(VOID *NotificationHandle) {
  // The handle is compared, not dereferenced, so a null or already removed one simply finds no
  // entry.
  auto It = std::find_if(Notifications_.begin(), Notifications_.end(),
                         [&](auto &N) { return reinterpret_cast<VOID *>(N.Id) == NotificationHandle; });
  if (It == Notifications_.end())
    return EFI_INVALID_PARAMETER;
  Notifications_.erase(It);
  return EFI_SUCCESS;
}

std::vector<EFI_STATUS> TextInputExDouble::Press(const EFI_KEY_DATA &Key) {
  std::vector<EFI_STATUS> Results;
  // A notification may unregister itself; walk a copy.
  std::vector<KeyNotification> Current = Notifications_;
  // Because the copy is walked, a notification that an earlier one unregisters is still called for
  // this key, and one registered meanwhile waits for the next.
  for (const KeyNotification &N : Current) {
    if (!KeyDataMatches(N.Key, Key))
      continue;
    std::string What = Name_ + " key notification #" + std::to_string(N.Id);
    TraceEntry E;
    E.Image = Sim_.ImageNameAt(reinterpret_cast<const void *>(N.Function));
    E.Kind = TraceKind::KeyNotify;
    E.Text = Name_;
    E.Handle = N.Id;
    E.Args = KeyFields(Key);
    Sim_.Recorder().Record(std::move(E), NotifyTpl_);
    // The entry is recorded before this check, so a function that cannot be called leaves a trace
    // but no result, and Results can be shorter than the list of matches.
    if (!Sim_.CallableCode(reinterpret_cast<const void *>(N.Function), What))
      continue;
    // A fresh copy per function keeps changes made through the pointer from reaching the next one.
    EFI_KEY_DATA Reported = Key;
    Results.push_back(Sim_.Firmware().RunAtTpl(NotifyTpl_, [&] { return N.Function(&Reported); }));
  }
  return Results;
}

std::vector<EFI_STATUS> TextInputExDouble::PressScanCode(UINT16 ScanCode) {
  return Press(EFI_KEY_DATA{{ScanCode, 0}, {0, 0}});
}

void TextInputExDouble::ListHeld(std::vector<Held> &Out) const {
  for (const KeyNotification &N : Notifications_)
    Out.push_back({reinterpret_cast<const void *>(N.Function),
                   Name_ + " key notification #" + std::to_string(N.Id)});
}

} // namespace hostfw
