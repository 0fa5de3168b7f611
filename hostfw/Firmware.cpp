/*
 * Implements UEFI events, protocols, pool and variables over plain containers, with time taken
 * from the virtual clock. Handles given to images are the addresses of records, which stay in
 * their vectors, only flagged, after closing or deletion, so a stale handle can be recognised
 * without being dereferenced. Signals, installations and expired timers all pass through
 * QueueEvent, which only marks the event; DispatchAbove then runs the notify functions whose level
 * exceeds the current TPL. One counter, NextOrder_, orders signals, installations and pool blocks.
 */
#include "Firmware.h"

#include <algorithm>
#include <cstring>

#include "text/GuidNames.h"
#include "text/Text.h"

namespace hostfw {

namespace {

// An overrun of up to this many bytes stays inside the real allocation, where FreePool can find
// it.
constexpr size_t PoolCanarySize = 16;
constexpr uint8_t PoolCanaryByte = 0xC5;
// New pool is filled with this, so a driver relying on zeroed pool shows.
constexpr uint8_t PoolFillByte = 0xAF;

// Matches whole combinations, not single bits: a type with both notify flags, for example, is
// refused.
bool ValidEventType(UINT32 Type) {
  switch (Type) {
  case 0:
  case EVT_TIMER:
  case EVT_NOTIFY_WAIT:
  case EVT_NOTIFY_SIGNAL:
  case EVT_TIMER | EVT_NOTIFY_WAIT:
  case EVT_TIMER | EVT_NOTIFY_SIGNAL:
  // This type and the next include the EVT_NOTIFY_SIGNAL bit, so CreateEvent demands a notify
  // function for them too.
  case EVT_SIGNAL_EXIT_BOOT_SERVICES:
  case EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE:
    return true;
  default:
    return false;
  }
}

// Refuses free memory (EfiConventionalMemory) and the gap from EfiMaxMemoryType up to 0x70000000.
bool ValidPoolType(EFI_MEMORY_TYPE Type) {
  return (Type < EfiMaxMemoryType && Type != EfiConventionalMemory) || Type >= 0x70000000u;
}

} // namespace

// The recorder must stop taking the TPL from this object before it goes away.
Firmware::~Firmware() { Context_.Recorder.TakeTplFrom(nullptr); }

void Firmware::Violation(const std::string &What) { Context_.Violations.Violation(What); }

void Firmware::Note(TraceKind Kind, const EFI_GUID &Guid) {
  // Image stays unset, unlike in CallNotify: the scene acts here, not an image.
  TraceEntry E;
  E.Kind = Kind;
  E.Guid = Guid;
  Context_.Recorder.Record(std::move(E));
}

// ---------------------------------------------------------------- lookups

EventRecord *Firmware::LiveEvent(EFI_EVENT Handle) {
  // Only addresses are compared, so a garbage handle is never dereferenced, and null matches
  // nothing.
  for (auto &E : Events_)
    if (E.get() == Handle && !E->Closed)
      return E.get();
  return nullptr;
}

HandleRecord *Firmware::LiveHandle(EFI_HANDLE Handle) {
  for (auto &H : Handles_)
    if (H.get() == Handle && !H->Deleted)
      return H.get();
  return nullptr;
}

Registration *Firmware::LiveRegistration(VOID *Key) {
  for (auto &R : Registrations_)
    if (R.get() == Key && !R->Removed)
      return R.get();
  return nullptr;
}

// Includes closed events, which lets CloseEvent tell a double close from a handle that never was
// an event.
const EventRecord *Firmware::Event(EFI_EVENT Handle) const {
  for (auto &E : Events_)
    if (E.get() == Handle)
      return E.get();
  return nullptr;
}

uint64_t Firmware::EventId(EFI_EVENT Handle) const {
  const EventRecord *E = Event(Handle);
  return E == nullptr ? 0 : E->Id;
}

// Deleted handles are searched too, so one keeps its id after its last protocol is gone.
uint64_t Firmware::HandleId(EFI_HANDLE Handle) const {
  for (auto &H : Handles_)
    if (H.get() == Handle)
      return H->Id;
  return 0;
}

// The pointers stay valid as long as this object lives, because records are allocated singly and
// never erased.
std::vector<const EventRecord *> Firmware::LiveEvents() const {
  std::vector<const EventRecord *> Out;
  for (auto &E : Events_)
    if (!E->Closed)
      Out.push_back(E.get());
  return Out;
}

std::vector<const EventRecord *> Firmware::AllEvents() const {
  std::vector<const EventRecord *> Out;
  for (auto &E : Events_)
    Out.push_back(E.get());
  return Out;
}

std::vector<const Registration *> Firmware::LiveRegistrations() const {
  std::vector<const Registration *> Out;
  for (auto &R : Registrations_)
    if (!R->Removed)
      Out.push_back(R.get());
  return Out;
}

// Pool_ holds only blocks not yet freed, so at the end of a run these are the leaks. They come in
// address order; Info.Order gives the order of allocation.
std::vector<std::pair<const VOID *, PoolBlock>> Firmware::PoolBlocks() const {
  std::vector<std::pair<const VOID *, PoolBlock>> Out;
  for (auto &[Address, Allocation] : Pool_)
    Out.push_back({Address, Allocation.Info});
  return Out;
}

// The instance pointers lead into each handle's Protocols vector, so they hold only until that
// vector changes.
std::vector<std::pair<HandleRecord *, const ProtocolInstance *>>
Firmware::Instances(const EFI_GUID &Guid) const {
  std::vector<std::pair<HandleRecord *, const ProtocolInstance *>> Out;
  for (auto &H : Handles_)
    if (!H->Deleted)
      for (const ProtocolInstance &P : H->Protocols)
        if (GuidEquals(P.Guid, Guid))
          Out.push_back({H.get(), &P});
  // Searches return instances in the order they were installed.
  std::sort(Out.begin(), Out.end(),
            [](auto &A, auto &B) { return A.second->InstallOrder < B.second->InstallOrder; });
  return Out;
}

// No handle appears twice, since InstallProtocolInterface refuses a second instance of a GUID on
// one handle.
std::vector<EFI_HANDLE> Firmware::HandlesWith(const EFI_GUID &Guid) const {
  std::vector<EFI_HANDLE> Out;
  for (auto &[Handle, Instance] : Instances(Guid))
    Out.push_back(Handle);
  return Out;
}

// ---------------------------------------------------------------- TPL and events

EFI_TPL Firmware::RaiseTpl(EFI_TPL NewTpl) {
  // A refused raise leaves the level alone but still returns it, so the caller's paired RestoreTpl
  // remains valid.
  EFI_TPL Old = Tpl_;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL)
    Violation("RaiseTPL to a level below the current one or above TPL_HIGH_LEVEL");
  else
    Tpl_ = NewTpl;
  return Old;
}

void Firmware::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl_) {
    Violation("RestoreTPL to a level above the current one");
    return;
  }
  // Lowering the level releases what was held back. Going from TPL_NOTIFY (16) to TPL_CALLBACK (8)
  // runs queued events of level 16, while those of level 8 wait on, because only levels strictly
  // above the current one run.
  Tpl_ = OldTpl;
  DispatchAbove(Tpl_);
}

void Firmware::QueueEvent(EventRecord &Event) {
  // Without EVT_NOTIFY_SIGNAL there is nothing to queue: the event just turns signaled until
  // CheckEvent consumes it.
  if ((Event.Type & EVT_NOTIFY_SIGNAL) == 0) {
    Event.Signaled = true;
    return;
  }
  // Further signals of a queued event merge into one notification, which keeps its first place in
  // the order.
  if (!Event.Queued) {
    Event.Queued = true;
    Event.QueueOrder = NextOrder_++;
  }
}

// Runs queued notify functions above Level, the highest level first and in
// signal order within a level, as the firmware does when the TPL drops.
void Firmware::DispatchAbove(EFI_TPL Level) {
  // Each round scans afresh, because a notify function may signal or close events, or create one
  // and so reallocate Events_.
  for (;;) {
    EventRecord *Next = nullptr;
    // With A (level 8, order 5), B (level 16, order 7) and C (level 16, order 6) queued and Level
    // 4, the rounds run C, B, then A.
    for (auto &E : Events_)
      if (E->Queued && !E->Closed && E->NotifyTpl > Level &&
          (Next == nullptr || E->NotifyTpl > Next->NotifyTpl ||
           (E->NotifyTpl == Next->NotifyTpl && E->QueueOrder < Next->QueueOrder)))
        Next = E.get();
    if (Next == nullptr)
      return;
    // Cleared before the call, so a function that signals its own event queues it for another
    // round.
    Next->Queued = false;
    EFI_TPL Saved = Tpl_;
    // At the event's own level only higher events can nest inside the call; one of equal level
    // waits for this loop.
    Tpl_ = Next->NotifyTpl;
    CallNotify(*Next);
    // Undoes any level the function left behind.
    Tpl_ = Saved;
  }
}

void Firmware::CallNotify(EventRecord &Event) {
  // Recorded before the call, so whatever the function does follows it in the trace, and a
  // function refused below still leaves its entry.
  TraceEntry E;
  E.Image = Event.Owner;
  E.Kind = TraceKind::Notify;
  E.Event = Event.Id;
  Context_.Recorder.Record(std::move(E));
  if (!Context_.Violations.CallableCode(reinterpret_cast<const void *>(Event.NotifyFunction),
                                        "notify function of event#" + std::to_string(Event.Id)))
    return;
  ++Event.Notifications;
  Event.NotifyFunction(&Event, Event.NotifyContext);
}

// Rounds up to a multiple of the tick. With a tick of 10, a due time of 21 gives (21 + 9) / 10 *
// 10 = 30, while 20 gives 29 / 10 * 10 = 20 and stays.
Nanoseconds Firmware::FiringTime(Nanoseconds Due) const {
  return TimerTick_ == 0 ? Due : (Due + TimerTick_ - 1) / TimerTick_ * TimerTick_;
}

void Firmware::SignalExpiredTimers() {
  Nanoseconds Now = Context_.Clock.Now();
  for (;;) {
    EventRecord *Next = nullptr;
    // Timers are queued by due time, not by creation, so that notifications of one level run in
    // that order even when a tick fires several at once: with a tick of 10, timers due at 21 and
    // 23 both fire at 30, the first one first.
    for (auto &E : Events_)
      if (E->TimerArmed && !E->Closed && FiringTime(E->Due) <= Now && (Next == nullptr || E->Due < Next->Due))
        Next = E.get();
    if (Next == nullptr)
      return;
    // Stepping from the old due time, not from now, keeps a periodic timer from drifting. One due
    // at 10 with period 10, seen at time 35, is signaled for 10, 20 and 30 and is left due at 40;
    // nothing is dispatched in between, so a notify function runs once for the three.
    if (Next->Period != 0)
      Next->Due += Next->Period;
    else
      Next->TimerArmed = false;
    QueueEvent(*Next);
  }
}

void Firmware::InterruptPoint() {
  // Timers are queued first, so that those above the current level run within this same call.
  SignalExpiredTimers();
  DispatchAbove(Tpl_);
}

void Firmware::RunUntil(Nanoseconds When) {
  for (;;) {
    // Chosen anew after every step, since the notify functions just run may have armed, cancelled
    // or closed timers.
    const EventRecord *Next = nullptr;
    for (auto &E : Events_)
      if (E->TimerArmed && !E->Closed && FiringTime(E->Due) <= When && (Next == nullptr || E->Due < Next->Due))
        Next = E.get();
    if (Next == nullptr)
      break;
    // The clock must reach the firing time, not just the due time. With a tick of 10 and a due
    // time of 21, stopping at 21 would signal nothing, and this loop would pick the same timer for
    // ever.
    Context_.Clock.AdvanceTo(FiringTime(Next->Due));
    InterruptPoint();
  }
  Context_.Clock.AdvanceTo(When);
  InterruptPoint();
}

EFI_STATUS Firmware::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Function,
                                 VOID *Context, EFI_EVENT *Event, const std::string &Owner) {
  if (Event == nullptr || !ValidEventType(Type))
    return EFI_INVALID_PARAMETER;
  // Events without a notify flag are never queued, so their function and level go unchecked.
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
    if (Function == nullptr)
      return EFI_INVALID_PARAMETER;
    if (NotifyTpl != TPL_APPLICATION && NotifyTpl != TPL_CALLBACK && NotifyTpl != TPL_NOTIFY)
      return EFI_INVALID_PARAMETER;
  }
  auto Record = std::make_unique<EventRecord>();
  // Ids start at 1, leaving 0 for no event, and are not reused, because closed events still count.
  Record->Id = Events_.size() + 1;
  Record->Type = Type;
  Record->NotifyTpl = NotifyTpl;
  Record->NotifyFunction = Function;
  Record->NotifyContext = Context;
  Record->Owner = Owner;
  *Event = Record.get();
  // The handle is taken before this move, which empties Record; the event itself keeps its
  // address.
  Events_.push_back(std::move(Record));
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::SetTimer(EFI_EVENT Handle, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  EventRecord *Event = LiveEvent(Handle);
  if (Event == nullptr || (Event->Type & EVT_TIMER) == 0 || Type > TimerRelative)
    return EFI_INVALID_PARAMETER;
  // A trigger time of 10,000 becomes 1,000,000 ns, which is 1 ms.
  Nanoseconds Delay = TriggerTime * 100; // units of 100 ns
  // A new setting replaces the old one. Nothing is signaled here, even for a delay of 0: that
  // waits for the next InterruptPoint.
  Event->TimerArmed = Type != TimerCancel;
  Event->Due = Context_.Clock.Now() + Delay;
  // Period 0 marks a one-shot timer, so a periodic one gets at least 1 ns. That also makes each
  // step in SignalExpiredTimers advance, so its loop ends.
  Event->Period = Type == TimerPeriodic ? std::max<Nanoseconds>(Delay, 1) : 0;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::SignalEvent(EFI_EVENT Handle) {
  EventRecord *Event = LiveEvent(Handle);
  if (Event == nullptr)
    return EFI_INVALID_PARAMETER;
  QueueEvent(*Event);
  // An event above the caller's level has its function run before this returns; others wait until
  // the level drops.
  DispatchAbove(Tpl_);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::CloseEvent(EFI_EVENT Handle) {
  EventRecord *Event = LiveEvent(Handle);
  if (Event == nullptr) {
    Violation(Event == nullptr && this->Event(Handle) ? "CloseEvent of an event already closed"
                                                      : "CloseEvent of something that is no event");
    return EFI_INVALID_PARAMETER;
  }
  // Clearing the other two flags as well drops a signal or timer still outstanding.
  Event->Closed = true;
  Event->Queued = false;
  Event->TimerArmed = false;
  // Registrations on this event end with it: installations no longer queue it, and their keys stop
  // working in searches.
  for (auto &R : Registrations_)
    if (R->Event == Event)
      R->Removed = true;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::CheckEvent(EFI_EVENT Handle) {
  EventRecord *Event = LiveEvent(Handle);
  // Notify-signal events are refused, since QueueEvent never sets Signaled for them.
  if (Event == nullptr || (Event->Type & EVT_NOTIFY_SIGNAL) != 0)
    return EFI_INVALID_PARAMETER;
  if (!Event->Signaled)
    return EFI_NOT_READY;
  // Checking consumes the signal, so the next check gives EFI_NOT_READY until the event is
  // signaled again.
  Event->Signaled = false;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------- protocols

void Firmware::NotifyInstalled(HandleRecord &Handle, const EFI_GUID &Guid) {
  for (auto &R : Registrations_)
    if (!R->Removed && GuidEquals(R->Protocol, Guid)) {
      // Recorded even if the event is already queued. One notification can thus stand for several
      // installations, and its function has to search until nothing more is found.
      R->Pending.push_back(&Handle);
      QueueEvent(*R->Event);
    }
  // Dispatching waits until the loop is over, because a notify function may add registrations and
  // invalidate its iterator.
  DispatchAbove(Tpl_);
}

EFI_STATUS Firmware::InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Guid,
                                              EFI_INTERFACE_TYPE Type, VOID *Interface) {
  if (Handle == nullptr || Guid == nullptr || Type != EFI_NATIVE_INTERFACE)
    return EFI_INVALID_PARAMETER;
  HandleRecord *Record = nullptr;
  // A null handle asks for a new one; otherwise the protocol is added to an existing live handle.
  if (*Handle == nullptr) {
    auto New = std::make_unique<HandleRecord>();
    New->Id = Handles_.size() + 1;
    Record = New.get();
    Handles_.push_back(std::move(New));
  } else {
    Record = LiveHandle(*Handle);
    if (Record == nullptr)
      return EFI_INVALID_PARAMETER;
    // One instance per GUID on a handle is an invariant that lets HandleProtocol stop at the first
    // match.
    for (const ProtocolInstance &P : Record->Protocols)
      if (GuidEquals(P.Guid, *Guid))
        return EFI_INVALID_PARAMETER;
  }
  Record->Protocols.push_back({*Guid, Interface, NextOrder_++});
  *Handle = Record;
  // Comes last because notify functions may run inside this call, and they must find the protocol
  // already in place.
  NotifyInstalled(*Record, *Guid);
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Old,
                                                VOID *New) {
  HandleRecord *Record = LiveHandle(Handle);
  if (Record == nullptr || Guid == nullptr)
    return EFI_INVALID_PARAMETER;
  for (ProtocolInstance &P : Record->Protocols)
    if (GuidEquals(P.Guid, *Guid) && P.Interface == Old) {
      // InstallOrder is kept, so the instance holds its place in searches.
      P.Interface = New;
      // Notify functions run here may change Protocols, so the loop must not go on afterwards.
      NotifyInstalled(*Record, *Guid);
      return EFI_SUCCESS;
    }
  return EFI_NOT_FOUND;
}

EFI_STATUS Firmware::UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Guid,
                                                VOID *Interface) {
  HandleRecord *Record = LiveHandle(Handle);
  if (Record == nullptr || Guid == nullptr)
    return EFI_INVALID_PARAMETER;
  auto It = std::find_if(Record->Protocols.begin(), Record->Protocols.end(), [&](auto &P) {
    return GuidEquals(P.Guid, *Guid) && P.Interface == Interface;
  });
  if (It == Record->Protocols.end())
    return EFI_NOT_FOUND;
  Record->Protocols.erase(It);
  // A handle lives only while it carries a protocol. Its record stays, because Pending queues may
  // still point to it and drop deleted handles only when read.
  if (Record->Protocols.empty())
    Record->Deleted = true;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface) {
  // After this check the output is cleared first, so every later failure leaves it null.
  if (Interface == nullptr)
    return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  HandleRecord *Record = LiveHandle(Handle);
  if (Record == nullptr || Guid == nullptr)
    return EFI_INVALID_PARAMETER;
  for (const ProtocolInstance &P : Record->Protocols)
    if (GuidEquals(P.Guid, *Guid)) {
      *Interface = P.Interface;
      return EFI_SUCCESS;
    }
  return EFI_UNSUPPORTED;
}

EFI_STATUS Firmware::RegisterProtocolNotify(const EFI_GUID *Guid, EFI_EVENT Event,
                                            VOID **Key) {
  EventRecord *Record = LiveEvent(Event);
  if (Guid == nullptr || Record == nullptr || Key == nullptr)
    return EFI_INVALID_PARAMETER;
  // Pending starts empty and the event is not signaled for instances already installed; a driver
  // has to look for those itself. The key is the registration's address.
  auto New = std::make_unique<Registration>();
  New->Protocol = *Guid;
  New->Event = Record;
  *Key = New.get();
  Registrations_.push_back(std::move(New));
  return EFI_SUCCESS;
}

// Found must come in empty: the notify case stops as soon as it holds something.
EFI_STATUS Firmware::Search(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *SearchKey,
                           std::vector<EFI_HANDLE> &Found) {
  switch (Type) {
  case AllHandles:
    for (auto &H : Handles_)
      if (!H->Deleted)
        Found.push_back(H.get());
    break;
  case ByProtocol:
    if (Guid == nullptr)
      return EFI_INVALID_PARAMETER;
    Found = HandlesWith(*Guid);
    break;
  case ByRegisterNotify: {
    Registration *R = LiveRegistration(SearchKey);
    if (R == nullptr)
      return EFI_INVALID_PARAMETER;
    // Yields at most one handle per search, the oldest installation first, and removes it from the
    // queue. Handles deleted in the meantime are dropped on the way.
    while (!R->Pending.empty() && Found.empty()) {
      HandleRecord *H = R->Pending.front();
      R->Pending.pop_front();
      if (!H->Deleted)
        Found.push_back(H);
    }
    break;
  }
  default:
    return EFI_INVALID_PARAMETER;
  }
  return Found.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS Firmware::LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid,
                                  VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr)
    return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> Found;
  if (EFI_STATUS Status = Search(Type, Guid, SearchKey, Found); EFI_ERROR(Status))
    return Status;
  // Sizes are in bytes: for three handles of 8 bytes, a caller passing 0 gets 24 back with
  // EFI_BUFFER_TOO_SMALL and can call again with room for them.
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Tested after the size, so that a size query may pass a null buffer.
  if (Buffer == nullptr)
    return EFI_INVALID_PARAMETER;
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid,
                                        VOID *SearchKey, UINTN *Count, EFI_HANDLE **Buffer,
                                        const std::string &Owner) {
  LastSearchWroteOutputs_ = false;
  // A call without an owner is not an image's, so it leaves the prepared answer for the next
  // image.
  if (NextSearchAnswer_ && !Owner.empty()) {
    // Taken out before it runs, so an answer that searches itself gets a real search, and one that
    // prepares a successor does not lose it.
    SearchAnswer Answer = std::move(NextSearchAnswer_);
    NextSearchAnswer_ = nullptr;
    SearchAnswered Answered = Answer(Count, Buffer);
    LastSearchWroteOutputs_ = Answered.OutputsWritten;
    return Answered.Status;
  }
  if (Count == nullptr || Buffer == nullptr)
    return EFI_INVALID_PARAMETER;
  // The outputs are zeroed from here on, so even a failed search counts as having written them.
  LastSearchWroteOutputs_ = true;
  *Count = 0;
  *Buffer = nullptr;
  std::vector<EFI_HANDLE> Found;
  if (EFI_STATUS Status = Search(Type, Guid, SearchKey, Found); EFI_ERROR(Status))
    return Status == EFI_INVALID_PARAMETER ? Status : EFI_NOT_FOUND;
  // The array is a pool block charged to the caller's image, which has to free it or be listed as
  // its owner in PoolBlocks.
  VOID *Pool = nullptr;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Pool, Owner)))
    return EFI_OUT_OF_RESOURCES;
  // The outputs are filled only once the allocation has succeeded; until then they read 0 and
  // null.
  std::copy(Found.begin(), Found.end(), static_cast<EFI_HANDLE *>(Pool));
  *Buffer = static_cast<EFI_HANDLE *>(Pool);
  *Count = Found.size();
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::LocateProtocol(const EFI_GUID *Guid, VOID *Key, VOID **Interface) {
  if (Interface == nullptr || Guid == nullptr)
    return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  // Without a key the earliest installed instance wins, and repeated calls give the same one while
  // it stays installed.
  if (Key == nullptr) {
    auto Found = Instances(*Guid);
    if (Found.empty())
      return EFI_NOT_FOUND;
    *Interface = Found.front().second->Interface;
    return EFI_SUCCESS;
  }
  Registration *R = LiveRegistration(Key);
  if (R == nullptr)
    return EFI_NOT_FOUND;
  // With a key each call uses up pending installations until one still carries the GUID, skipping
  // handles deleted or stripped of it since.
  while (!R->Pending.empty()) {
    HandleRecord *H = R->Pending.front();
    R->Pending.pop_front();
    if (H->Deleted)
      continue;
    for (const ProtocolInstance &P : H->Protocols)
      if (GuidEquals(P.Guid, *Guid)) {
        *Interface = P.Interface;
        return EFI_SUCCESS;
      }
  }
  return EFI_NOT_FOUND;
}

// ---------------------------------------------------------------- memory

EFI_STATUS Firmware::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer,
                                  const std::string &Owner) {
  if (Buffer == nullptr || !ValidPoolType(Type))
    return EFI_INVALID_PARAMETER;
  // Tested before the canary size is added, so the sum cannot wrap.
  if (Size > (UINTN{1} << 32))
    return EFI_OUT_OF_RESOURCES;
  PoolAllocation Allocation;
  Allocation.Info = {Size, Type, Owner, NextOrder_++};
  // A size of 0 still gets an address of its own, since the canary is allocated with it.
  Allocation.Bytes = std::make_unique<uint8_t[]>(Size + PoolCanarySize);
  std::memset(Allocation.Bytes.get(), PoolFillByte, Size);
  std::memset(Allocation.Bytes.get() + Size, PoolCanaryByte, PoolCanarySize);
  *Buffer = Allocation.Bytes.get();
  // Moving the allocation moves only the owning pointer, so the bytes stay at the address used as
  // key.
  Pool_.emplace(*Buffer, std::move(Allocation));
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::FreePool(VOID *Buffer) {
  // Only the exact start of a live block is found; null or a pointer into a block is a violation
  // too.
  auto It = Pool_.find(Buffer);
  if (It == Pool_.end()) {
    Violation("FreePool of a pointer that is not an allocated pool block (freed twice?)");
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t *Canary = It->second.Bytes.get() + It->second.Info.Size;
  for (size_t I = 0; I < PoolCanarySize; ++I)
    if (Canary[I] != PoolCanaryByte) {
      Violation("pool block written past its end (owner " + It->second.Info.Owner + ")");
      // One report per block is enough, however many bytes differ, and the block is freed all the
      // same.
      break;
    }
  Pool_.erase(It);
  return EFI_SUCCESS;
}

void Firmware::CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  // Source and destination may overlap in UEFI's CopyMem, which memcpy would not allow.
  std::memmove(Destination, Source, Length);
}

void Firmware::SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  for (auto &[Address, Allocation] : Pool_) {
    auto *Begin = static_cast<const uint8_t *>(Address);
    auto *At = static_cast<const uint8_t *>(Buffer);
    // Looks at fills that begin in a block or its canary. In a block of 32 bytes, 8 bytes from
    // offset 24 end at 32 and pass, while 9 are reported. The fill is carried out either way.
    if (At >= Begin && At < Begin + Allocation.Info.Size + PoolCanarySize &&
        At + Size > Begin + Allocation.Info.Size)
      Violation("SetMem past the end of a pool block");
  }
  std::memset(Buffer, Value, Size);
}

// ---------------------------------------------------------------- variables

std::string Firmware::VariableKey(const std::u16string &Name, const EFI_GUID &Guid) {
  // The GUID is part of the key, so one name under two GUIDs makes two variables.
  std::string Key = GuidText(Guid) + ":";
  for (char16_t C : Name)
    Key += static_cast<char>(C < 0x80 ? C : '?');
  return Key;
}

void Firmware::SetVariable(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                           std::vector<uint8_t> Data) {
  // Replaces attributes and data together. Empty data is stored as a variable of length 0, whereas
  // SetVariableService deletes on size 0.
  Variables_[VariableKey(Name, Guid)] = {Attributes, std::move(Data)};
}

void Firmware::DeleteVariable(const std::u16string &Name, const EFI_GUID &Guid) {
  Variables_.erase(VariableKey(Name, Guid));
}

EFI_STATUS Firmware::GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                 UINTN *DataSize, VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr)
    return EFI_INVALID_PARAMETER;
  if (Name[0] == 0)
    return EFI_NOT_FOUND;
  auto It = Variables_.find(VariableKey(std::u16string(Name), *Guid));
  if (It == Variables_.end())
    return EFI_NOT_FOUND;
  const Variable &V = It->second;
  // For a variable of 5 bytes, a query with size 0 gets 5 back, and a second call with 5 copies
  // the data. Data may be null in the query, and Attributes is not written.
  if (*DataSize < V.Data.size()) {
    *DataSize = V.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr)
    return EFI_INVALID_PARAMETER;
  // An empty vector's data() may be null, which memcpy must not be given even for length 0.
  if (!V.Data.empty())
    std::memcpy(Data, V.Data.data(), V.Data.size());
  *DataSize = V.Data.size();
  if (Attributes != nullptr)
    *Attributes = V.Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS Firmware::SetVariableService(const CHAR16 *Name, const EFI_GUID *Guid,
                                        UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  if (Name == nullptr || Name[0] == 0 || Guid == nullptr || (DataSize != 0 && Data == nullptr))
    return EFI_INVALID_PARAMETER;
  // Either zero means deletion, which succeeds even if no such variable exists.
  if (DataSize == 0 || Attributes == 0) {
    DeleteVariable(std::u16string(Name), *Guid);
    return EFI_SUCCESS;
  }
  auto *Bytes = static_cast<const uint8_t *>(Data);
  SetVariable(std::u16string(Name), *Guid, Attributes, std::vector<uint8_t>(Bytes, Bytes + DataSize));
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------- scene side

EFI_HANDLE Firmware::InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  // Noted first, so that the trace shows the installation ahead of the notifications it sets off.
  Note(TraceKind::Install, Guid);
  // Handle is this function's own copy: a null one is replaced by the new handle and returned, and
  // on failure the value passed in comes back.
  EFI_STATUS Status = InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
  if (EFI_ERROR(Status))
    Violation("scene could not install " + GuidName(Guid));
  return Handle;
}

void Firmware::UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  Note(TraceKind::Uninstall, Guid);
  HandleRecord *Record = LiveHandle(Handle);
  if (Record == nullptr)
    return;
  // The service wants the interface pointer as well, so it is looked up by GUID. Uninstalling
  // erases from this vector, so the loop must end there; if nothing matches, the call does nothing
  // more.
  for (const ProtocolInstance &P : Record->Protocols)
    if (GuidEquals(P.Guid, Guid)) {
      UninstallProtocolInterface(Handle, &Guid, P.Interface);
      return;
    }
}

} // namespace hostfw
