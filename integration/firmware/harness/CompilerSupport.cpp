// A freestanding program must provide memset and memcpy: the compiler emits
// calls to them for zero-initialised locals and struct copies, even with
// -fno-builtin. Written as plain loops; the harness never copies much.
#include "platform/UefiBase.h"

extern "C" {

void *memset(void *Destination, int Value, UINTN Length) {
  auto *Bytes = static_cast<volatile UINT8 *>(Destination);
  for (UINTN I = 0; I < Length; ++I)
    Bytes[I] = static_cast<UINT8>(Value);
  return Destination;
}

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  auto *To = static_cast<volatile UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  for (UINTN I = 0; I < Length; ++I)
    To[I] = From[I];
  return Destination;
}
}
