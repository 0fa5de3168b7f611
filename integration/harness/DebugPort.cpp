/*
 * Sends text bytewise to the debug console port, building numbers in stack buffers first, and ends
 * the VM through the exit port.
 */
#include "DebugPort.h"

#include "platform/HardwareAccess.h"

constexpr UINT16 DebugConsolePort = 0x402;
constexpr UINT16 DebugExitPort = 0xF4;

void Print(const char *Text) {
  for (; *Text != 0; ++Text)
    IoWrite8(DebugConsolePort, static_cast<UINT8>(*Text));
}

void PrintHex(UINT64 Value) {
  char Digits[19] = "0x";
  int Length = 2;
  bool Started = false;
  for (int Shift = 60; Shift >= 0; Shift -= 4) {
    unsigned Nibble = (Value >> Shift) & 0xF;
    // Leading zeros are skipped, but the last nibble always prints, so 0 gives 0x0.
    if (Nibble != 0 || Started || Shift == 0) {
      Digits[Length++] = "0123456789ABCDEF"[Nibble];
      Started = true;
    }
  }
  Digits[Length] = 0;
  Print(Digits);
}

void PrintDecimal(UINT64 Value) {
  // Room for the 20 digits of the largest UINT64, filled from the end.
  char Digits[21];
  int At = 20;
  Digits[At] = 0;
  do {
    Digits[--At] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  Print(&Digits[At]);
}

void ExitVm(UINT8 Code) {
  IoWrite8(DebugExitPort, Code);
  for (;;)
    __asm__ __volatile__("hlt");
}
