// A small, faithful model of the UEFI boot and runtime services: a protocol
// database with protocol-notify events, events with task priority levels and
// timers on the virtual clock, pool with ownership and leak tracking, and a
// variable store. The EFIAPI tables that images call are built in
// FirmwareTables.cpp from trampolines into this object.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../platform/SystemTable.h"
#include "SimContext.h"
#include "Trace.h"
#include "VirtualClock.h"

namespace hostfw {

struct EventRecord {
  uint64_t Id = 0;
  uint32_t Type = 0;
  EFI_TPL NotifyTpl = 0;
  EFI_EVENT_NOTIFY NotifyFunction = nullptr;
  VOID *NotifyContext = nullptr;
  std::string Owner;
  bool Closed = false;
  bool Queued = false;
  bool Signaled = false;
  uint64_t QueueOrder = 0;
  bool TimerArmed = false;
  Nanoseconds Due = 0;
  Nanoseconds Period = 0;
  unsigned Notifications = 0; // times its notify function was called
};

struct HandleRecord;

struct Registration {
  EFI_GUID Protocol{};
  EventRecord *Event = nullptr;
  std::deque<HandleRecord *> Pending; // installations not yet returned by a search
  bool Removed = false;
};

struct ProtocolInstance {
  EFI_GUID Guid{};
  VOID *Interface = nullptr;
  uint64_t InstallOrder = 0;
};

struct HandleRecord {
  uint64_t Id = 0;
  std::vector<ProtocolInstance> Protocols;
  bool Deleted = false;
};

struct PoolBlock {
  size_t Size = 0;
  EFI_MEMORY_TYPE Type = 0;
  std::string Owner;
  uint64_t Order = 0;
};

class Firmware {
public:
  explicit Firmware(const SimContext &Context);
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  EFI_SYSTEM_TABLE *SystemTable() { return &SystemTable_; }
  EFI_BOOT_SERVICES *BootServices() { return &BootServices_; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &RuntimeServices_; }

  // ---- Scene side: what other firmware modules do. Traced as scene notes.
  EFI_HANDLE InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  void UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid);
  void SetVariable(const std::u16string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                   std::vector<uint8_t> Data);
  void DeleteVariable(const std::u16string &Name, const EFI_GUID &Guid);
  // The next LocateHandleBuffer an image makes gets Answer's status and
  // outputs instead of a search: a firmware hook that claims success with no
  // handle array, say. One search only; the next searches again. An answer
  // says whether it wrote the outputs at all.
  struct SearchAnswered {
    EFI_STATUS Status;
    bool OutputsWritten;
  };
  using SearchAnswer = std::function<SearchAnswered(UINTN *Count, EFI_HANDLE **Buffer)>;
  void AnswerNextHandleSearch(SearchAnswer Answer) { NextSearchAnswer_ = std::move(Answer); }
  // Whether the last LocateHandleBuffer wrote its count and array: an answer
  // that wrote nothing leaves the caller's variables as they were, which the
  // trace must not take for the firmware's.
  bool LastSearchWroteOutputs() const { return LastSearchWroteOutputs_; }
  // Runs Function at Tpl as a notify function would run, then dispatches
  // what became pending; for key notifications and similar callbacks.
  template <class F> auto RunAtTpl(EFI_TPL Tpl, F &&Function) {
    EFI_TPL Saved = Tpl_;
    Tpl_ = Tpl;
    struct Restore {
      Firmware &Fw;
      EFI_TPL Saved;
      ~Restore() {
        Fw.Tpl_ = Saved;
        Fw.DispatchAbove(Saved);
      }
    } R{*this, Saved};
    return Function();
  }

  // ---- Time and preemption.
  EFI_TPL CurrentTpl() const { return Tpl_; }
  // Signals expired timers and runs the notify functions above the current level.
  void InterruptPoint();
  // Moves the clock on to When, firing each timer at its own time.
  void RunUntil(Nanoseconds When);
  // Timers fire only on a tick of this period, as a firmware's timer
  // interrupt signals them (OVMF: 10 ms); 0, the default, fires each timer at
  // its exact due time, the stricter model.
  void SetTimerTick(Nanoseconds Tick) { TimerTick_ = Tick; }

  // ---- Inspection.
  std::vector<const EventRecord *> LiveEvents() const;
  std::vector<const EventRecord *> AllEvents() const;
  const EventRecord *Event(EFI_EVENT Handle) const;
  // The ids the trace gives events and handles: 0 for what is none.
  uint64_t EventId(EFI_EVENT Handle) const;
  uint64_t HandleId(EFI_HANDLE Handle) const;
  std::vector<const Registration *> LiveRegistrations() const;
  std::vector<std::pair<const VOID *, PoolBlock>> PoolBlocks() const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Guid) const;

  // ---- The services, called by the trampolines with the caller's image name.
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer, const std::string &Owner);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Function, VOID *Context,
                         EFI_EVENT *Event, const std::string &Owner);
  EFI_STATUS SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS CloseEvent(EFI_EVENT Event);
  EFI_STATUS CheckEvent(EFI_EVENT Event);
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Guid,
                                      EFI_INTERFACE_TYPE Type, VOID *Interface);
  EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Old,
                                        VOID *New);
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, VOID **Interface);
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID *Guid, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *SearchKey,
                          UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *SearchKey,
                                UINTN *Count, EFI_HANDLE **Buffer, const std::string &Owner);
  EFI_STATUS LocateProtocol(const EFI_GUID *Guid, VOID *Registration, VOID **Interface);
  void CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
  void SetMem(VOID *Buffer, UINTN Size, UINT8 Value);
  EFI_STATUS GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                         UINTN *DataSize, VOID *Data);
  EFI_STATUS SetVariableService(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                UINTN DataSize, const VOID *Data);

private:
  friend struct FirmwareTables;
  struct Variable {
    uint32_t Attributes = 0;
    std::vector<uint8_t> Data;
  };

  EventRecord *LiveEvent(EFI_EVENT Handle);
  HandleRecord *LiveHandle(EFI_HANDLE Handle);
  Registration *LiveRegistration(VOID *Key);
  EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, VOID *SearchKey,
                    std::vector<EFI_HANDLE> &Found);
  void QueueEvent(EventRecord &Event);
  void DispatchAbove(EFI_TPL Level);
  void CallNotify(EventRecord &Event);
  void SignalExpiredTimers();
  void NotifyInstalled(HandleRecord &Handle, const EFI_GUID &Guid);
  std::vector<std::pair<HandleRecord *, const ProtocolInstance *>> Instances(const EFI_GUID &Guid) const;
  void Violation(const std::string &What);
  void Note(TraceKind Kind, const EFI_GUID &Guid);
  static std::string VariableKey(const std::u16string &Name, const EFI_GUID &Guid);

  SimContext Context_;
  EFI_SYSTEM_TABLE SystemTable_{};
  EFI_BOOT_SERVICES BootServices_{};
  EFI_RUNTIME_SERVICES RuntimeServices_{};
  // When a timer due at Due fires: at once, or at the first tick from then on.
  Nanoseconds FiringTime(Nanoseconds Due) const;

  EFI_TPL Tpl_ = TPL_APPLICATION;
  Nanoseconds TimerTick_ = 0;
  SearchAnswer NextSearchAnswer_;
  bool LastSearchWroteOutputs_ = false;

  std::vector<std::unique_ptr<EventRecord>> Events_; // closed ones stay, to catch double closes
  std::vector<std::unique_ptr<Registration>> Registrations_;
  std::vector<std::unique_ptr<HandleRecord>> Handles_;
  struct PoolAllocation {
    PoolBlock Info;
    std::unique_ptr<uint8_t[]> Bytes; // the block, then a canary that catches overruns
  };
  std::map<const VOID *, PoolAllocation> Pool_;
  std::map<std::string, Variable> Variables_;
  uint64_t NextOrder_ = 1;
};

} // namespace hostfw
