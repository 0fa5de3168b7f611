/*
 * Writes report bytes to the debug console port one at a time, cuts byte arrays into hex lines,
 * and ends the VM through the exit port.
 */
#include "DebugPort.h"

#include "platform/HardwareAccess.h"
#include "platform/ServiceBinding.h"

constexpr UINT16 DebugConsolePort = 0x402;
constexpr UINT16 DebugExitPort = 0xF4;

void WriteConsole(const char *Bytes, UINTN Length) {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  for (UINTN I = 0; I < Length; ++I)
    IoWrite8(DebugConsolePort, static_cast<UINT8>(Bytes[I]));
  BootServices->RestoreTPL(Old);
}

void ExitVm(UINT8 Code) {
  IoWrite8(DebugExitPort, Code);
  // Keeps the function from returning, as its noreturn promise requires.
  for (;;)
    __asm__ __volatile__("hlt");
}

void ReportBytes(const ReportKind &Kind, UINT64 Label, const UINT8 *Bytes, UINT32 Length) {
  constexpr UINT32 BytesPerLine = 16;
  for (UINT32 Offset = 0; Offset < Length; Offset += BytesPerLine) {
    char Hex[BytesPerLine * 2 + 1];
    UINTN N = 0;
    // The second bound ends a short last line: 20 bytes give 16 at offset 0 and 4 at offset 16.
    for (UINT32 I = Offset; I < Offset + BytesPerLine && I < Length; ++I) {
      Hex[N++] = "0123456789ABCDEF"[Bytes[I] >> 4];
      Hex[N++] = "0123456789ABCDEF"[Bytes[I] & 0xF];
    }
    Hex[N] = 0;
    const ReportValue Values[] = {{Label, nullptr}, {Offset, nullptr}, {0, Hex}};
    EmitReport(Kind, Values, 3);
  }
}
