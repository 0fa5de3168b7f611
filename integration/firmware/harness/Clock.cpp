#include "Clock.h"

#include "platform/HardwareAccess.h"

// OVMF's PM timer on q35 (the ICH9 ACPI block at 0x600): 24 bits at 3.579545 MHz.
constexpr UINT16 FirmwarePmTimerPort = 0x608;
constexpr UINT32 PmTimerMask = 0xFFFFFF;
constexpr UINT64 PmTimerHz = 3579545;
constexpr UINT32 CalibrationTicks = PmTimerHz / 20; // 50 ms, well inside one wrap

static UINT64 ClockOrigin;
static UINT64 CounterPerMillisecond = 1;

void StartClock() {
  UINT32 First = IoRead32(FirmwarePmTimerPort) & PmTimerMask;
  UINT64 CounterStart = __builtin_ia32_rdtsc();
  UINT32 Elapsed = 0;
  while (Elapsed < CalibrationTicks)
    Elapsed = ((IoRead32(FirmwarePmTimerPort) & PmTimerMask) - First) & PmTimerMask;
  UINT64 Counted = __builtin_ia32_rdtsc() - CounterStart;
  CounterPerMillisecond = Counted * PmTimerHz / (static_cast<UINT64>(Elapsed) * 1000);
  if (CounterPerMillisecond == 0)
    CounterPerMillisecond = 1;
  ClockOrigin = CounterStart;
}

UINT64 Microseconds() {
  return (__builtin_ia32_rdtsc() - ClockOrigin) * 1000 / CounterPerMillisecond;
}
