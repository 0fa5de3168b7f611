#include "KbcProbe.h"

#include "DebugPort.h"
#include "platform/HardwareAccess.h"
#include "platform/ServiceBinding.h"

namespace {

constexpr UINT16 KbcStatusPort = 0x64;
constexpr UINT16 KbcDataPort = 0x60;
constexpr UINT8 OutputBufferFull = 0x01;
constexpr UINT8 InputBufferFull = 0x02;
constexpr UINT8 ReadCommandByte = 0x20;
constexpr UINT8 WriteCommandByte = 0x60;
constexpr UINT32 PollBound = 1000000;

bool WaitStatus(UINT8 Mask, UINT8 Wanted) {
  for (UINT32 I = 0; I < PollBound; ++I)
    if ((IoRead8(KbcStatusPort) & Mask) == Wanted)
      return true;
  return false;
}

// A byte the keyboard left in the output buffer would be taken for the answer.
void DrainOutput() {
  for (UINT32 I = 0; I < 16 && (IoRead8(KbcStatusPort) & OutputBufferFull) != 0; ++I)
    IoRead8(KbcDataPort);
}

} // namespace

// Both run at TPL_HIGH_LEVEL: the firmware's keyboard driver polls the
// controller from a timer and would otherwise take the answer byte.
void WriteKbcCommandByteForTest(UINT8 Value) {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  DrainOutput();
  bool Done = WaitStatus(InputBufferFull, 0);
  if (Done)
    IoWrite8(KbcStatusPort, WriteCommandByte);
  Done = Done && WaitStatus(InputBufferFull, 0);
  if (Done)
    IoWrite8(KbcDataPort, Value);
  Done = Done && WaitStatus(InputBufferFull, 0);
  BootServices->RestoreTPL(Old);
  Report<Kinds::KbcPreset>(Value, Done ? "done" : "timeout");
}

void ReportKbcCommandByte() {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  DrainOutput();
  bool Done = WaitStatus(InputBufferFull, 0);
  if (Done)
    IoWrite8(KbcStatusPort, ReadCommandByte);
  Done = Done && WaitStatus(OutputBufferFull, OutputBufferFull);
  UINT8 Value = Done ? IoRead8(KbcDataPort) : 0;
  BootServices->RestoreTPL(Old);
  if (Done)
    Report<Kinds::KbcCommandByte>(Value);
  else
    Report<Kinds::KbcTimeout>();
}
