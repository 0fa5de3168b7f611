#include "ServiceSpy.h"

#include "DebugPort.h"
#include "FaultPlan.h"
#include "Guids.h"
#include "ImageRegistry.h"
#include "Tpl.h"
#include "platform/ServiceBinding.h"

namespace {

struct FirmwareServices {
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  EFI_CREATE_EVENT CreateEvent;
  EFI_SET_TIMER SetTimer;
  EFI_CLOSE_EVENT CloseEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_GET_VARIABLE GetVariable;
};
FirmwareServices Firmware;

constexpr UINTN MaxTracked = 64;

// Events the drivers created and pool they were given (allocations and
// handle buffers), each with the driver it belongs to. A driver that ends
// a function with a service call makes it as a tail call, whose return
// address lies in whoever called the driver; such a call on an object the
// driver owns is still the driver's.
struct Owned {
  const VOID *Object;
  const char *Image;
  bool Notifies; // an event with a protocol notification registered on it
};
struct OwnedList {
  Owned Items[MaxTracked];
  UINTN Count;
};
OwnedList DriverEvents;
OwnedList DriverPool;

// Index + 1 of Object in List, or 0. Freed objects are taken out of their
// list (Object null), since the firmware hands their memory out again.
UINTN Find(const OwnedList &List, const VOID *Object) {
  for (UINTN I = 0; I < List.Count; ++I)
    if (List.Items[I].Object == Object && Object != nullptr)
      return I + 1;
  return 0;
}

void Forget(OwnedList &List, UINTN Index) {
  if (Index != 0)
    List.Items[Index - 1].Object = nullptr;
}

UINTN Remember(OwnedList &List, const VOID *Object, const char *Image) {
  if (List.Count == MaxTracked)
    return 0;
  List.Items[List.Count++] = {Object, Image, false};
  return List.Count;
}

// The driver that made a call: the image its return address lies in, else
// the owner of the object it concerns ("+tail"); nullptr for a call of the
// firmware's own or of the harness.
struct Caller {
  const char *Image;
  UINT64 Offset;
  bool Tail;
};

const char *Delivering; // the image whose notify function the spy is calling

Caller CallerAt(const void *ReturnAddress, const OwnedList *List = nullptr, const VOID *Object = nullptr) {
  Caller C{};
  C.Image = DriverAt(ReturnAddress, &C.Offset);
  UINTN Index = List != nullptr ? Find(*List, Object) : 0;
  // A tail call from a notify function the spy delivers returns into the spy.
  if (C.Image == nullptr && Index != 0 && (!InHarnessImage(ReturnAddress) || Delivering != nullptr)) {
    C.Image = List->Items[Index - 1].Image;
    C.Tail = true;
  }
  return C;
}

// A spy's report of a driver's call: the call's own values, then the caller
// and the TPL it called at.
#define SPY_REPORT(C, Kind, ...)                                                                                       \
  Report<Kinds::Kind>(__VA_ARGS__, CodeAt((C).Image, (C).Offset, (C).Tail).Text, CurrentTpl())

// A driver's call that the fault plan fails: its outputs cleared, as a
// failing service leaves them, and not handed on.
template <class T> bool Failed(const Caller &C, FailingService S, EFI_STATUS *Status, T **Output = nullptr) {
  if (C.Image == nullptr || !FailThisCall(S, Status))
    return false;
  if (Output != nullptr)
    *Output = nullptr;
  return true;
}

// What the harness installed, so that a fresh instance of a driver meets
// none of it: every protocol interface it put on a handle.
struct Installed {
  EFI_HANDLE Handle;
  EFI_GUID *Protocol;
  VOID *Interface;
};
constexpr UINTN MaxInstalled = 32;
Installed HarnessInstalls[MaxInstalled];
UINTN HarnessInstallCount;
UINTN HarnessInstallsUntracked; // beyond MaxInstalled: fresh cannot undo them

EFI_STATUS EFIAPI SpyInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                              VOID *Interface) {
  const void *Return = __builtin_return_address(0);
  Caller C = CallerAt(Return);
  EFI_STATUS Status;
  if (!Failed<VOID>(C, FailingService::InstallProtocolInterface, &Status))
    Status = Firmware.InstallProtocolInterface(Handle, Protocol, Type, Interface);
  if (C.Image != nullptr) {
    SPY_REPORT(C, InstallProtocolInterface, GuidName(Protocol), Status);
  } else if (InHarnessImage(Return) && !EFI_ERROR(Status)) {
    if (HarnessInstallCount == MaxInstalled)
      ++HarnessInstallsUntracked;
    else
      HarnessInstalls[HarnessInstallCount++] = {*Handle, Protocol, Interface};
  }
  return Status;
}

// Reported without the handle, which differs from boot to boot.
EFI_STATUS EFIAPI SpyHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  Caller C = CallerAt(__builtin_return_address(0));
  EFI_STATUS Status;
  if (!Failed(C, FailingService::HandleProtocol, &Status, Interface))
    Status = Firmware.HandleProtocol(Handle, Protocol, Interface);
  if (C.Image != nullptr)
    SPY_REPORT(C, HandleProtocol, GuidName(Protocol), Status);
  return Status;
}

EFI_STATUS EFIAPI SpyAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  Caller C = CallerAt(__builtin_return_address(0));
  EFI_STATUS Status;
  if (!Failed(C, FailingService::AllocatePool, &Status, Buffer))
    Status = Firmware.AllocatePool(Type, Size, Buffer);
  if (C.Image != nullptr) {
    UINTN Name = EFI_ERROR(Status) ? 0 : Remember(DriverPool, *Buffer, C.Image);
    SPY_REPORT(C, AllocatePool, static_cast<UINT64>(Type), Size, Name, Status);
  }
  return Status;
}

EFI_STATUS EFIAPI SpyFreePool(VOID *Buffer) {
  Caller C = CallerAt(__builtin_return_address(0), &DriverPool, Buffer);
  UINTN Name = Find(DriverPool, Buffer);
  EFI_STATUS Status;
  if (!Failed<VOID>(C, FailingService::FreePool, &Status))
    Status = Firmware.FreePool(Buffer);
  if (!EFI_ERROR(Status))
    Forget(DriverPool, Name); // freed once; a second free shows as pool#0
  if (C.Image != nullptr)
    SPY_REPORT(C, FreePool, Name, Status);
  return Status;
}

// A driver's notify function, called through the spy so that each delivery
// is reported with the TPL it runs at; the window between the two reports is
// the function's, in which the port accesses are the driver's.
struct NotifyHook {
  EFI_EVENT_NOTIFY Function;
  VOID *Context;
  const char *Image;
  UINTN Event; // the event's name, once it is known
};
NotifyHook NotifyHooks[MaxTracked];
UINTN NotifyHookCount;

VOID EFIAPI SpyNotify(EFI_EVENT Event, VOID *Context) {
  NotifyHook &Hook = *static_cast<NotifyHook *>(Context);
  Report<Kinds::Delivered>(Hook.Image, static_cast<UINT64>(Hook.Event), CurrentTpl());
  const char *Outer = Delivering;
  Delivering = Hook.Image;
  Hook.Function(Event, Hook.Context);
  Delivering = Outer;
  Report<Kinds::DeliveredEnd>(static_cast<UINT64>(Hook.Event));
}

// The hook for a driver's function, or nullptr when it is none or the hooks ran out.
NotifyHook *HookNotify(EFI_EVENT_NOTIFY Function, VOID *Context, const char *Image) {
  if (Function == nullptr || Image == nullptr || NotifyHookCount == MaxTracked)
    return nullptr;
  NotifyHook &Hook = NotifyHooks[NotifyHookCount++];
  Hook = {Function, Context, Image, 0};
  return &Hook;
}

EFI_STATUS EFIAPI SpyCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Function,
                                 VOID *Context, EFI_EVENT *Event) {
  Caller C = CallerAt(__builtin_return_address(0));
  UINT64 FunctionOffset = 0;
  const char *FunctionImage = DriverAt(reinterpret_cast<const void *>(Function), &FunctionOffset);
  if (C.Image == nullptr && FunctionImage != nullptr)
    C = {FunctionImage, 0, true};
  NotifyHook *Hook = nullptr;
  EFI_STATUS Status;
  if (!Failed(C, FailingService::CreateEvent, &Status, Event)) {
    Hook = HookNotify(Function, Context, FunctionImage);
    Status = Hook != nullptr ? Firmware.CreateEvent(Type, NotifyTpl, SpyNotify, Hook, Event)
                             : Firmware.CreateEvent(Type, NotifyTpl, Function, Context, Event);
  }
  if (C.Image != nullptr) {
    UINTN Name = EFI_ERROR(Status) ? 0 : Remember(DriverEvents, *Event, C.Image);
    if (Hook != nullptr)
      Hook->Event = Name;
    SPY_REPORT(C, CreateEvent, Name, static_cast<UINT64>(Type), NotifyTpl,
               CodeAt(FunctionImage ? FunctionImage : "none", FunctionOffset).Text, reinterpret_cast<UINT64>(Context),
               Status);
  }
  return Status;
}

EFI_STATUS EFIAPI SpySetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  Caller C = CallerAt(__builtin_return_address(0), &DriverEvents, Event);
  EFI_STATUS Status;
  if (!Failed<VOID>(C, FailingService::SetTimer, &Status))
    Status = Firmware.SetTimer(Event, Type, TriggerTime);
  if (C.Image != nullptr)
    SPY_REPORT(C, SetTimer, Find(DriverEvents, Event), static_cast<UINT64>(Type), TriggerTime, Status);
  return Status;
}

EFI_STATUS EFIAPI SpyCloseEvent(EFI_EVENT Event) {
  Caller C = CallerAt(__builtin_return_address(0), &DriverEvents, Event);
  UINTN Name = Find(DriverEvents, Event);
  EFI_STATUS Status;
  if (!Failed<VOID>(C, FailingService::CloseEvent, &Status))
    Status = Firmware.CloseEvent(Event);
  if (!EFI_ERROR(Status))
    Forget(DriverEvents, Name);
  if (C.Image != nullptr)
    SPY_REPORT(C, CloseEvent, Name, Status);
  return Status;
}

EFI_STATUS EFIAPI SpyRegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  Caller C = CallerAt(__builtin_return_address(0), &DriverEvents, Event);
  EFI_STATUS Status;
  if (!Failed<VOID>(C, FailingService::RegisterProtocolNotify, &Status))
    Status = Firmware.RegisterProtocolNotify(Protocol, Event, Registration);
  if (UINTN Name = Find(DriverEvents, Event); Name != 0 && !EFI_ERROR(Status))
    DriverEvents.Items[Name - 1].Notifies = true;
  if (C.Image != nullptr)
    SPY_REPORT(C, RegisterProtocolNotify, GuidName(Protocol), Find(DriverEvents, Event), Status);
  return Status;
}

// The form the spy answers the next driver search with, when one is set.
bool NextDriverSearchAnswered;
SearchWithoutBuffer NextDriverSearch;

// A search that claims success without giving a handle array, as a faulty
// firmware or a misbehaving hook might; the driver must take it as no handle.
// It says what it wrote, if anything.
bool AnswerWithoutBuffer(SearchWithoutBuffer Form, UINTN *Count, EFI_HANDLE **Buffer) {
  if (!WriteSearchWithoutBuffer(Form, Count, Buffer)) {
    Report<Kinds::SearchNotWritten>();
    return false;
  }
  Report<Kinds::SearchWritten>(static_cast<UINT64>(*Count));
  return true;
}

EFI_STATUS EFIAPI SpyLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *Protocol,
                                        VOID *SearchKey, UINTN *Count, EFI_HANDLE **Buffer) {
  Caller C = CallerAt(__builtin_return_address(0));
  if (C.Image == nullptr)
    return Firmware.LocateHandleBuffer(Type, Protocol, SearchKey, Count, Buffer);
  EFI_STATUS Status = EFI_SUCCESS;
  // A search that wrote nothing left the driver's count as it was, perhaps
  // never set: the report says it was not written rather than give a value
  // the firmware never gave.
  bool CountWritten;
  UINTN Name = 0; // only an array the firmware handed out is the driver's pool
  if (Failed(C, FailingService::LocateHandleBuffer, &Status, Buffer)) {
    if (Count != nullptr)
      *Count = 0;
    CountWritten = false; // a failed search's count is no answer, as on the firmware's own failure
  } else if (NextDriverSearchAnswered) {
    NextDriverSearchAnswered = false;
    CountWritten = AnswerWithoutBuffer(NextDriverSearch, Count, Buffer);
  } else {
    Status = Firmware.LocateHandleBuffer(Type, Protocol, SearchKey, Count, Buffer);
    CountWritten = !EFI_ERROR(Status) && Count != nullptr;
    if (!EFI_ERROR(Status) && Buffer != nullptr && *Buffer != nullptr)
      Name = Remember(DriverPool, *Buffer, C.Image);
  }
  SPY_REPORT(C, LocateHandleBuffer, static_cast<UINT64>(Type), GuidName(Protocol), reinterpret_cast<UINT64>(SearchKey),
             CountWritten ? 1 : 0, CountWritten ? static_cast<UINT64>(*Count) : 0ull, Name, Status);
  return Status;
}

EFI_STATUS EFIAPI SpyLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  Caller C = CallerAt(__builtin_return_address(0));
  EFI_STATUS Status;
  if (!Failed(C, FailingService::LocateProtocol, &Status, Interface))
    Status = Firmware.LocateProtocol(Protocol, Registration, Interface);
  if (C.Image != nullptr)
    SPY_REPORT(C, LocateProtocol, GuidName(Protocol), reinterpret_cast<UINT64>(Registration), Status);
  return Status;
}

void PutName(char *Out, UINTN Capacity, const CHAR16 *Name) {
  UINTN I = 0;
  for (; Name != nullptr && Name[I] != 0 && I + 1 < Capacity; ++I)
    Out[I] = Name[I] < 0x80 ? static_cast<char>(Name[I]) : '?';
  Out[I] = 0;
}

EFI_STATUS EFIAPI SpyGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                 VOID *Data) {
  UINTN SizeIn = DataSize != nullptr ? *DataSize : 0;
  Caller C = CallerAt(__builtin_return_address(0));
  EFI_STATUS Status;
  if (!Failed<VOID>(C, FailingService::GetVariable, &Status))
    Status = Firmware.GetVariable(Name, Guid, Attributes, DataSize, Data);
  if (C.Image != nullptr) {
    char Text[32];
    PutName(Text, sizeof Text, Name);
    SPY_REPORT(C, GetVariable, Text, GuidName(Guid), Attributes == nullptr ? "null" : "given", SizeIn,
               DataSize != nullptr ? *DataSize : 0, Status);
  }
  return Status;
}

} // namespace

void ReportOutstanding() {
  UINT64 Pool = 0;
  UINT64 Events = 0;
  UINT64 Notifications = 0;
  for (UINTN I = 0; I < DriverPool.Count; ++I)
    Pool += DriverPool.Items[I].Object != nullptr;
  for (UINTN I = 0; I < DriverEvents.Count; ++I)
    if (DriverEvents.Items[I].Object != nullptr) {
      ++Events;
      Notifications += DriverEvents.Items[I].Notifies;
    }
  Report<Kinds::SpyOutstanding>(Pool, Events, Notifications);
}

// Events first: a notification of the old instance must not run once the
// protocols it watches go.
void UndoDriversAndHarness() {
  for (UINTN I = 0; I < DriverEvents.Count; ++I)
    if (DriverEvents.Items[I].Object != nullptr)
      Firmware.CloseEvent(const_cast<VOID *>(DriverEvents.Items[I].Object));
  for (UINTN I = 0; I < DriverPool.Count; ++I)
    if (DriverPool.Items[I].Object != nullptr)
      Firmware.FreePool(const_cast<VOID *>(DriverPool.Items[I].Object));
  DriverEvents.Count = 0;
  DriverPool.Count = 0;
  NotifyHookCount = 0; // their events are closed
  for (UINTN I = HarnessInstallCount; I-- > 0;) {
    Installed &P = HarnessInstalls[I];
    EFI_STATUS Status = BootServices->UninstallProtocolInterface(P.Handle, P.Protocol, P.Interface);
    Report<Kinds::SpyUninstalled>(GuidName(P.Protocol), Status);
  }
  if (HarnessInstallsUntracked != 0)
    Report<Kinds::SpyLeftInstalled>(static_cast<UINT64>(HarnessInstallsUntracked));
  HarnessInstallCount = 0;
  HarnessInstallsUntracked = 0;
  NextDriverSearchAnswered = false;
}

void AnswerNextHandleSearch(SearchWithoutBuffer Form) {
  NextDriverSearch = Form;
  NextDriverSearchAnswered = true;
}

void InstallBootServiceSpy() {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  EFI_BOOT_SERVICES *Bs = BootServices;
  Firmware.AllocatePool = Bs->AllocatePool;
  Firmware.FreePool = Bs->FreePool;
  Firmware.CreateEvent = Bs->CreateEvent;
  Firmware.SetTimer = Bs->SetTimer;
  Firmware.CloseEvent = Bs->CloseEvent;
  Firmware.InstallProtocolInterface = Bs->InstallProtocolInterface;
  Firmware.HandleProtocol = Bs->HandleProtocol;
  Firmware.RegisterProtocolNotify = Bs->RegisterProtocolNotify;
  Firmware.LocateHandleBuffer = Bs->LocateHandleBuffer;
  Firmware.LocateProtocol = Bs->LocateProtocol;
  Bs->AllocatePool = SpyAllocatePool;
  Bs->FreePool = SpyFreePool;
  Bs->CreateEvent = SpyCreateEvent;
  Bs->SetTimer = SpySetTimer;
  Bs->CloseEvent = SpyCloseEvent;
  Bs->InstallProtocolInterface = SpyInstallProtocolInterface;
  Bs->HandleProtocol = SpyHandleProtocol;
  Bs->RegisterProtocolNotify = SpyRegisterProtocolNotify;
  Bs->LocateHandleBuffer = SpyLocateHandleBuffer;
  Bs->LocateProtocol = SpyLocateProtocol;
  BootServices->RestoreTPL(Old);
}

void InstallRuntimeServiceSpy() {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  Firmware.GetVariable = RuntimeServices->GetVariable;
  RuntimeServices->GetVariable = SpyGetVariable;
  BootServices->RestoreTPL(Old);
}

void InstallServiceSpy() {
  InstallBootServiceSpy();
  InstallRuntimeServiceSpy();
}

void RemoveServiceSpy() {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  EFI_BOOT_SERVICES *Bs = BootServices;
  Bs->AllocatePool = Firmware.AllocatePool;
  Bs->FreePool = Firmware.FreePool;
  Bs->CreateEvent = Firmware.CreateEvent;
  Bs->SetTimer = Firmware.SetTimer;
  Bs->CloseEvent = Firmware.CloseEvent;
  Bs->InstallProtocolInterface = Firmware.InstallProtocolInterface;
  Bs->HandleProtocol = Firmware.HandleProtocol;
  Bs->RegisterProtocolNotify = Firmware.RegisterProtocolNotify;
  Bs->LocateHandleBuffer = Firmware.LocateHandleBuffer;
  Bs->LocateProtocol = Firmware.LocateProtocol;
  if (Firmware.GetVariable != nullptr)
    RuntimeServices->GetVariable = Firmware.GetVariable;
  BootServices->RestoreTPL(Old);
}
