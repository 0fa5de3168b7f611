// The 8042 command byte. The EC serves the keyboard-controller ports; a
// controller that never takes a byte must not hang the boot, and a byte must
// not be written while the controller still holds the previous one.
#include "../platform/HardwareAccess.h"
#include "EcPlatform.h"

constexpr UINT16 KbcStatusPort = 0x64;  // read: status
constexpr UINT16 KbcCommandPort = 0x64; // write: command
constexpr UINT16 KbcDataPort = 0x60;
constexpr UINT8 KbcInputBufferFull = 0x02;
constexpr UINT8 KbcWriteCommandByteCommand = 0x60;
// Port-1 interrupt and scan-code translation on; both clocks enabled.
constexpr UINT8 KbcCommandByte = 0x41;
// Status reads per wait: about 0.1 s at the ~1 us an LPC/eSPI read takes,
// far beyond the time an EC needs to take a byte.
constexpr UINT32 KbcWaitBound = 100000;

static bool WaitKbcInputEmpty() {
  for (UINT32 Reads = 0; Reads < KbcWaitBound; ++Reads)
    if ((IoRead8(KbcStatusPort) & KbcInputBufferFull) == 0)
      return true;
  return false;
}

void WriteKbcCommandByte() {
  if (!WaitKbcInputEmpty())
    return;
  IoWrite8(KbcCommandPort, KbcWriteCommandByteCommand);
  if (!WaitKbcInputEmpty())
    return;
  IoWrite8(KbcDataPort, KbcCommandByte);
  WaitKbcInputEmpty(); // the controller has the byte before the entry returns
}
