#include "DebugPort.h"

#include "platform/HardwareAccess.h"
#include "platform/ServiceBinding.h"

constexpr UINT16 DebugConsolePort = 0x402;
constexpr UINT16 DebugExitPort = 0xF4;
constexpr UINTN LineCapacity = 240;

namespace {

struct Line {
  char Text[LineCapacity];
  UINTN Length;
};

// One place is kept for the newline, so a long line is cut, never run on.
void Put(Line &L, char C) {
  if (L.Length + 1 < LineCapacity)
    L.Text[L.Length++] = C;
}

void PutText(Line &L, const char *Text) {
  for (; *Text != 0; ++Text)
    Put(L, *Text);
}

void PutNumber(Line &L, UINT64 Value, UINT32 Base, UINTN MinDigits) {
  char Digits[24];
  UINTN Count = 0;
  do {
    Digits[Count++] = "0123456789ABCDEF"[Value % Base];
    Value /= Base;
  } while (Value != 0);
  while (Count < MinDigits)
    Digits[Count++] = '0';
  while (Count != 0)
    Put(L, Digits[--Count]);
}

void Format(Line &L, const char *Format, __builtin_va_list Arguments) {
  for (const char *F = Format; *F != 0; ++F) {
    if (*F != '%') {
      Put(L, *F);
      continue;
    }
    ++F;
    if (F[0] == 's') {
      PutText(L, __builtin_va_arg(Arguments, const char *));
    } else if (F[0] == 'c') {
      Put(L, static_cast<char>(__builtin_va_arg(Arguments, int)));
    } else if (F[0] == 'l' && F[1] == 'l' && (F[2] == 'u' || F[2] == 'x')) {
      PutNumber(L, __builtin_va_arg(Arguments, unsigned long long), F[2] == 'u' ? 10 : 16, 1);
      F += 2;
    } else if (F[0] == '0' && F[1] == '2' && F[2] == 'x') {
      PutNumber(L, __builtin_va_arg(Arguments, unsigned int) & 0xFF, 16, 2);
      F += 2;
    } else {
      Put(L, '%');
      if (F[0] == 0)
        return;
      Put(L, F[0]);
    }
  }
}

} // namespace

void Report(const char *Text, ...) {
  Line L{};
  PutText(L, "HARNESS ");
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Text);
  Format(L, Text, Arguments);
  __builtin_va_end(Arguments);
  L.Text[L.Length++] = '\n';
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  for (UINTN I = 0; I < L.Length; ++I)
    IoWrite8(DebugConsolePort, static_cast<UINT8>(L.Text[I]));
  BootServices->RestoreTPL(Old);
}

void ExitVm(UINT8 Code) {
  IoWrite8(DebugExitPort, Code);
  for (;;)
    __asm__ __volatile__("hlt");
}

void ReportBytes(const char *Key, UINT64 Label, const UINT8 *Bytes, UINT32 Length) {
  constexpr UINT32 BytesPerLine = 16;
  for (UINT32 Offset = 0; Offset < Length; Offset += BytesPerLine) {
    char Hex[BytesPerLine * 3 + 1];
    UINTN N = 0;
    for (UINT32 I = Offset; I < Offset + BytesPerLine && I < Length; ++I) {
      Hex[N++] = ' ';
      Hex[N++] = "0123456789ABCDEF"[Bytes[I] >> 4];
      Hex[N++] = "0123456789ABCDEF"[Bytes[I] & 0xF];
    }
    Hex[N] = 0;
    Report("%s 0x%llx %llx%s", Key, Label, static_cast<UINT64>(Offset), Hex);
  }
}
