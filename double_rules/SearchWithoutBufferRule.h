// A handle search that reports success but hands back no handle array, in
// the three forms a firmware (or a misbehaving hook of it) could give it.
// The simulator's firmware and the harness's spy answer with the same
// outputs; a driver must take any of them as a search that found no handle.
// Freestanding: compiled by both worlds.
#pragma once
#include "platform/UefiBase.h"

// In the order of the script word handle-search's choices.
enum class SearchWithoutBuffer : UINT8 {
  CountWithoutBuffer, // a count of handles, a null array
  NoCountNoBuffer,    // a count of 0, a null array
  NothingWritten,     // neither output written
};

// A count that a walk of the missing array would take for real handles.
inline constexpr UINTN SearchWithoutBufferCount = 2;

// Writes Form's outputs; false when nothing was written (that form, or an
// output the caller did not give).
inline bool WriteSearchWithoutBuffer(SearchWithoutBuffer Form, UINTN *Count, EFI_HANDLE **Buffer) {
  if (Form == SearchWithoutBuffer::NothingWritten || Count == nullptr || Buffer == nullptr)
    return false;
  *Count = Form == SearchWithoutBuffer::CountWithoutBuffer ? SearchWithoutBufferCount : 0;
  *Buffer = nullptr;
  return true;
}
