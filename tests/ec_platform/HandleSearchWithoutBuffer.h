// A handle search that reports success but hands back no handle array, in
// the three forms a firmware could give it. Put in the boot services table
// in place of LocateHandleBuffer for as long as the object lives; a driver
// must take any of them as a search that found no handle.
#pragma once
#include "platform/BootServices.h"

namespace ec_platform_test {

enum class SearchWithoutBuffer {
  CountWithoutBuffer, // a count of handles, a null array
  NoCountNoBuffer,    // a count of 0, a null array
  NothingWritten,     // neither output written
};

// A count that a walk of the missing array would take for real handles.
inline constexpr UINTN SearchWithoutBufferCount = 2;

class HandleSearchWithoutBuffer {
public:
  HandleSearchWithoutBuffer(EFI_BOOT_SERVICES *Bs, SearchWithoutBuffer Form) : Bs_(Bs), Real_(Bs->LocateHandleBuffer) {
    Form_ = Form;
    Answered_ = 0;
    Bs_->LocateHandleBuffer = Answer;
  }
  ~HandleSearchWithoutBuffer() { Bs_->LocateHandleBuffer = Real_; }
  HandleSearchWithoutBuffer(const HandleSearchWithoutBuffer &) = delete;
  HandleSearchWithoutBuffer &operator=(const HandleSearchWithoutBuffer &) = delete;

  // The searches answered so far: that the driver searched at all.
  static unsigned Answered() { return Answered_; }

private:
  static EFI_STATUS EFIAPI Answer(EFI_LOCATE_SEARCH_TYPE, EFI_GUID *, VOID *, UINTN *Count, EFI_HANDLE **Buffer) {
    ++Answered_;
    if (Form_ == SearchWithoutBuffer::NothingWritten)
      return EFI_SUCCESS;
    *Count = Form_ == SearchWithoutBuffer::CountWithoutBuffer ? SearchWithoutBufferCount : 0;
    *Buffer = nullptr;
    return EFI_SUCCESS;
  }

  // The table slot takes a plain function: its form and count live here.
  static inline SearchWithoutBuffer Form_;
  static inline unsigned Answered_;
  EFI_BOOT_SERVICES *Bs_;
  EFI_LOCATE_HANDLE_BUFFER Real_;
};

} // namespace ec_platform_test
