// Start of BootHealthDxe and the scheduling of its check: code 0 at once,
// the check five seconds later, a pause signal that suspends it once and
// reports 0 again, and resume signals that each arm a fresh check.
#include "../platform/protocols/BootCheckSignal.h"
#include "BootHealth.h"

constexpr UINT64 BootCheckDelay = 50000000; // 100 ns units: 5 s, always relative

constinit volatile UINT8 BootCheckPaused = 0;

// Every event of the driver, created with no context: without a Signal a
// check timer, armed at once; with one, a notify event registered for the
// installations of that signal protocol. An event that cannot be created
// does nothing; the status of the arming or registration is not looked at,
// and the registration key is dropped at once.
static void CreateBootCheckEvent(EFI_EVENT_NOTIFY Notify, const EFI_GUID *Signal) {
  bool CheckTimer = Signal == nullptr;
  EFI_EVENT Event;
  if (EFI_ERROR(BootServices->CreateEvent(CheckTimer ? EVT_TIMER | EVT_NOTIFY_SIGNAL : EVT_NOTIFY_SIGNAL,
                                          CheckTimer ? TPL_NOTIFY : TPL_CALLBACK, Notify, nullptr, &Event)))
    return;
  VOID *Registration;
  if (CheckTimer)
    BootServices->SetTimer(Event, TimerRelative, BootCheckDelay);
  else
    BootServices->RegisterProtocolNotify(GuidArgument(*Signal), Event, &Registration);
}

static void ArmBootCheck() { CreateBootCheckEvent(CheckBootDevices, nullptr); }

static void WatchSignal(const EFI_GUID &Signal, EFI_EVENT_NOTIFY Notify) { CreateBootCheckEvent(Notify, &Signal); }

// Its event stays registered: every resume signal arms one more check.
static VOID EFIAPI ResumeBootCheck(EFI_EVENT, VOID *) {
  BootCheckPaused = 0;
  ArmBootCheck();
}

static VOID EFIAPI PauseBootCheck(EFI_EVENT Event, VOID *) {
  // Set before the report: a check timer that fires during it must send
  // nothing, or two mailbox transactions would nest.
  BootCheckPaused = 1;
  ReportBootHealthCode(BootHealthCodeStart);
  WatchSignal(BootCheckResumeSignal, ResumeBootCheck);
  BootServices->CloseEvent(Event);
}

EFI_STATUS BootHealthEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // Complete before any check timer exists, so no check can interrupt it.
  ReportBootHealthCode(BootHealthCodeStart);
  ArmBootCheck();
  WatchSignal(BootCheckPauseSignal, PauseBootCheck);
  return EFI_SUCCESS;
}
