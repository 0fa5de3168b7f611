// A double of EFI_SMM_CONTROL2_PROTOCOL: Trigger records each software SMI
// with the bytes its two pointers point to; Clear reports by name.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "../../platform/protocols/SmmControl2.h"

namespace hostfw {

class SmmControl2Double {
public:
  struct Trigger {
    std::optional<uint8_t> Command; // nullopt: a null pointer was passed
    std::optional<uint8_t> Data;
    BOOLEAN Periodic = FALSE;
    UINTN ActivationInterval = 0;
    EFI_TPL Tpl = 0;
  };

  SmmControl2Double();
  SmmControl2Double(const SmmControl2Double &) = delete;
  SmmControl2Double &operator=(const SmmControl2Double &) = delete;

  EFI_SMM_CONTROL2_PROTOCOL *Interface() { return &Binding_.Protocol; }
  const std::vector<Trigger> &Triggers() const { return Triggers_; }

private:
  struct Binding {
    EFI_SMM_CONTROL2_PROTOCOL Protocol;
    SmmControl2Double *Self;
  };
  static EFI_STATUS EFIAPI TriggerMember(EFI_SMM_CONTROL2_PROTOCOL *This, UINT8 *CommandPort,
                                         UINT8 *DataPort, BOOLEAN Periodic, UINTN ActivationInterval);

  Binding Binding_;
  std::vector<Trigger> Triggers_;
};

} // namespace hostfw
