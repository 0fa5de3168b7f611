/*
 * Stands in for the platform's two protocols with static function tables whose calls are reported
 * as the drivers make them. InstallPlatformDoubles copies the scene, primes the poll rule and the
 * data area from it, then publishes both tables. The doubles answer from that shared state, and
 * ReportPlatformDataArea later compares the area with the scene's fill byte, so it means something
 * only after an install.
 */
#include "PlatformDoubles.h"

#include "DebugPort.h"
#include "platform/ServiceBinding.h"

namespace {

constexpr UINTN AreaSize = 256;
// ReportPlatformDataArea prints these bytes by value and leaves them out of its count; its report
// must name the same offsets.
constexpr UINTN WrittenOffsets[] = {0x11, 0x12, 0x13, 0x8A, 0xB7};

PlatformScene Scene;
PollPendingRule PollRule;
PLATFORM_CONTROL_PROTOCOL ControlTable;
PLATFORM_DATA_PROTOCOL DataTable;
UINT8 PlatformDataArea[AreaSize];

// A call through a slot names its slot.
void ControlSlotCalled(UINTN Slot, const VOID *) { Report<Kinds::ControlSlot>(Slot); }
void DataSlotCalled(UINTN Slot, const VOID *) { Report<Kinds::DataSlot>(Slot); }

EFI_STATUS EFIAPI Prepare() {
  Report<Kinds::Prepare>();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PollPending(UINT8 *Pending) {
  // The rule runs first because the report below reads back the byte it left in Pending.
  EFI_STATUS Status = PollRule.Poll(Pending);
  if (Pending == nullptr)
    Report<Kinds::PollPendingNull>();
  else
    Report<Kinds::PollPending>(static_cast<UINT64>(*Pending));
  return Status;
}

UINT8 ReportFlag(const char *Name, UINT8 Value) {
  Report<Kinds::GetFlag>(Name, static_cast<UINT64>(Value));
  return Value;
}
UINT8 EFIAPI GetFlagA() { return ReportFlag("A", Scene.Flags[0]); }
UINT8 EFIAPI GetFlagB() { return ReportFlag("B", Scene.Flags[1]); }
UINT8 EFIAPI GetFlagC() { return ReportFlag("C", Scene.Flags[2]); }

EFI_STATUS EFIAPI SetOptionA(UINT8 Option) {
  Report<Kinds::SetOptionA>(static_cast<UINT64>(Option));
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetOptionB(UINT8 Option) {
  Report<Kinds::SetOptionB>(static_cast<UINT64>(Option));
  return EFI_SUCCESS;
}

UINT8 *EFIAPI GetPlatformDataArea() {
  Report<Kinds::GetPlatformDataArea>();
  return PlatformDataArea;
}

} // namespace

void InstallPlatformDoubles(const PlatformScene &Wanted) {
  Scene = Wanted;
  // PollPatternLength must not exceed MaxPollPattern, or this loop runs past both arrays.
  PollWrite Writes[MaxPollPattern];
  for (UINTN I = 0; I < Scene.PollPatternLength; ++I)
    Writes[I] = {TRUE, Scene.PollPattern[I]};
  PollRule.SetPattern(Writes, Scene.PollPatternLength);
  for (UINT8 &Byte : PlatformDataArea)
    Byte = Scene.AreaFill;

  // The slot reporters go in first, so that the named doubles below replace them.
  FillPlatformSlots<ControlSlotCalled>(ControlTable);
  ControlTable.Prepare = Prepare;
  ControlTable.PollPending = PollPending;
  ControlTable.GetFlagA = GetFlagA;
  ControlTable.GetFlagB = GetFlagB;
  ControlTable.GetFlagC = GetFlagC;
  ControlTable.SetOptionA = SetOptionA;
  ControlTable.SetOptionB = SetOptionB;
  FillPlatformSlots<DataSlotCalled>(DataTable);
  DataTable.GetPlatformDataArea = GetPlatformDataArea;

  // A null handle makes the firmware create a new one, so each protocol gets its own handle. The
  // firmware keeps the table's address, which is why the tables are static.
  EFI_HANDLE DataHandle = nullptr;
  EFI_STATUS DataStatus = BootServices->InstallProtocolInterface(
      &DataHandle, GuidArgument(PlatformDataProtocolGuid), EFI_NATIVE_INTERFACE, &DataTable);
  EFI_HANDLE ControlHandle = nullptr;
  EFI_STATUS ControlStatus = BootServices->InstallProtocolInterface(
      &ControlHandle, GuidArgument(PlatformControlProtocolGuid), EFI_NATIVE_INTERFACE, &ControlTable);
  Report<Kinds::PlatformInstalled>(DataStatus, ControlStatus, Scene.AreaFill);
}

void ReportPlatformDataArea() {
  UINTN OtherChanged = 0;
  for (UINTN Offset = 0; Offset < AreaSize; ++Offset) {
    bool Written = false;
    for (UINTN W : WrittenOffsets)
      Written = Written || W == Offset;
    // With fill 0xFE, offset 0x20 holding 0x00 adds one; a write of 0xFE there leaves no trace.
    if (!Written && PlatformDataArea[Offset] != Scene.AreaFill)
      ++OtherChanged;
  }
  Report<Kinds::Area>(PlatformDataArea[0x11], PlatformDataArea[0x12], PlatformDataArea[0x13], PlatformDataArea[0x8A],
                      PlatformDataArea[0xB7], static_cast<UINT64>(OtherChanged));
}
