// The firmware model's answer (Firmware::AnswerNextHandleSearch) for a
// handle search that reports success with no handle array, in the forms of
// the rule both worlds share.
#pragma once
#include "Firmware.h"
#include "double_rules/SearchWithoutBufferRule.h"

namespace hostfw {

using ::SearchWithoutBuffer;

inline Firmware::SearchAnswer AnswerWithoutBuffer(SearchWithoutBuffer Form) {
  return [Form](UINTN *Count, EFI_HANDLE **Buffer) {
    return Firmware::SearchAnswered{EFI_SUCCESS, WriteSearchWithoutBuffer(Form, Count, Buffer)};
  };
}

} // namespace hostfw
