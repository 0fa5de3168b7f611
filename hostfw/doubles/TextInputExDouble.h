// A keyboard driver's simple text input ex interface with key
// notifications. Press() reports a keystroke: each matching notification is
// called at the keyboard's TPL (TPL_CALLBACK unless told otherwise). The
// keyboard holds the notification functions images gave it, so it tells the
// simulator about them: none may point into an unloaded image.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../platform/protocols/SimpleTextInputEx.h"
#include "../Simulator.h"

namespace hostfw {

class TextInputExDouble : public PointerHolder {
public:
  struct KeyNotification {
    EFI_KEY_DATA Key;
    EFI_KEY_NOTIFY_FUNCTION Function;
    uint64_t Id; // also the notify handle given out
  };

  explicit TextInputExDouble(std::string Name = "keyboard");
  ~TextInputExDouble() override;
  TextInputExDouble(const TextInputExDouble &) = delete;
  TextInputExDouble &operator=(const TextInputExDouble &) = delete;

  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Interface() { return &Binding_.Protocol; }
  const std::string &Name() const { return Name_; }

  // Every RegisterKeyNotify of this interface fails with Status.
  void FailRegisterKeyNotify(EFI_STATUS Status) { RegisterFailure_ = Status; }
  void SetNotifyTpl(EFI_TPL Tpl) { NotifyTpl_ = Tpl; }

  const std::vector<KeyNotification> &Notifications() const { return Notifications_; }
  // A keystroke: calls each matching notification; returns their results.
  std::vector<EFI_STATUS> Press(const EFI_KEY_DATA &Key);
  std::vector<EFI_STATUS> PressScanCode(UINT16 ScanCode);

  void ListHeld(std::vector<Held> &Out) const override;

private:
  struct Binding {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL Protocol;
    TextInputExDouble *Self;
  };
  static TextInputExDouble &Of(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This);
  static EFI_STATUS EFIAPI RegisterKeyNotifyMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                   EFI_KEY_DATA *KeyData,
                                                   EFI_KEY_NOTIFY_FUNCTION Function,
                                                   VOID **NotifyHandle);
  static EFI_STATUS EFIAPI UnregisterKeyNotifyMember(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                     VOID *NotificationHandle);
  // The members' work, once the trampolines have traced the call and asked
  // the fault plan.
  EFI_STATUS RegisterKeyNotify(const EFI_KEY_DATA *KeyData, EFI_KEY_NOTIFY_FUNCTION Function,
                               VOID **NotifyHandle);
  EFI_STATUS UnregisterKeyNotify(VOID *NotificationHandle);

  Simulator &Sim_;
  std::string Name_;
  Binding Binding_;
  std::optional<EFI_STATUS> RegisterFailure_;
  EFI_TPL NotifyTpl_ = TPL_CALLBACK;
  std::vector<KeyNotification> Notifications_;
  uint64_t NextId_ = 1;
};

// Scan code, character, shift and toggle state, as the trace keeps a key.
std::vector<uint64_t> KeyFields(const EFI_KEY_DATA &Key);

} // namespace hostfw
