// A handle search that reports success but hands back no handle array, in
// the three forms a firmware (or a misbehaving hook of it) could give it: the
// answer Firmware::AnswerNextHandleSearch takes for it. A driver must take
// any of them as a search that found no handle.
#pragma once
#include <cstdint>

#include "Firmware.h"

namespace hostfw {

enum class SearchWithoutBuffer : uint8_t {
  CountWithoutBuffer, // a count of handles, a null array
  NoCountNoBuffer,    // a count of 0, a null array
  NothingWritten,     // neither output written
};

// A count that a walk of the missing array would take for real handles.
inline constexpr UINTN SearchWithoutBufferCount = 2;

inline Firmware::SearchAnswer AnswerWithoutBuffer(SearchWithoutBuffer Form) {
  return [Form](UINTN *Count, EFI_HANDLE **Buffer) {
    if (Form != SearchWithoutBuffer::NothingWritten && Count != nullptr && Buffer != nullptr) {
      *Count = Form == SearchWithoutBuffer::CountWithoutBuffer ? SearchWithoutBufferCount : 0;
      *Buffer = nullptr;
    }
    return EFI_SUCCESS;
  };
}

} // namespace hostfw
