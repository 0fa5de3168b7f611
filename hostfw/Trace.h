// One ordered trace of firmware calls, notifications and hardware accesses,
// each with its task priority level and virtual time. Entries are typed:
// tests assert on their fields; Describe() prints them for people, and its
// wording is nobody's contract.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/UefiBase.h"
#include "Services.h"

namespace hostfw {

using Nanoseconds = uint64_t;
constexpr Nanoseconds Microseconds(uint64_t Us) { return Us * 1000; }
constexpr Nanoseconds Milliseconds(uint64_t Ms) { return Ms * 1000 * 1000; }
constexpr Nanoseconds Seconds(uint64_t S) { return S * 1000 * 1000 * 1000; }

enum class TraceKind {
  Call,      // a firmware service or protocol member called by an image
  PortRead,  // port I/O
  PortWrite,
  MmioRead,  // memory-mapped register access
  MmioWrite,
  Notify,    // the firmware calling an event notify function
  KeyNotify, // a keyboard driver calling a key notification function
  Install,   // the scene installing a protocol (Guid)
  Uninstall, // the scene uninstalling one (Guid)
  Start,     // the simulator calling an image's entry (Text names it)
  Violation, // a fault of a driver that the simulator saw (Name says what)
};

// An argument that was a null pointer where a value is usually read.
constexpr uint64_t NullArgument = ~uint64_t{0};

struct TraceEntry {
  uint64_t Seq = 0;
  Nanoseconds Time = 0;
  EFI_TPL Tpl = 0;
  std::string Image; // the image that called, accessed or was started; empty for the scene
  TraceKind Kind = TraceKind::Violation;

  // Calls.
  hostfw::Service Service = Service::Unmodelled;
  EFI_STATUS Status = EFI_SUCCESS;
  uint64_t InjectableCall = 0; // a call the fault plan was asked about: its number k (from 1)
  // Arguments, typed. Events and handles are the firmware's ids (from 1; 0:
  // none, or not one the firmware knows); Args are the service's other
  // arguments in the order ServiceInfo::Arguments prints them (pointers as
  // addresses, NullArgument for a null one that is usually read).
  std::optional<EFI_GUID> Guid;
  uint64_t Event = 0;  // also: the event a notify function belongs to
  uint64_t Handle = 0; // also: a key notification's handle
  std::vector<uint64_t> Args;
  std::optional<uint64_t> Result; // what the call gave back besides its status
  std::string Text;               // a string argument: a variable's or a keyboard's name

  // Hardware accesses.
  uint64_t Address = 0; // port or physical address
  unsigned Width = 0;   // access width in bits
  uint64_t Value = 0;   // value read or written

  // A register's name; what an unmodelled call or a violation was.
  std::string Name;

  bool IsHardware() const;
  bool IsPort() const { return Kind == TraceKind::PortRead || Kind == TraceKind::PortWrite; }
  bool IsWrite() const { return Kind == TraceKind::PortWrite || Kind == TraceKind::MmioWrite; }
  bool IsCallOf(hostfw::Service S) const { return Kind == TraceKind::Call && Service == S; }
  bool Mentions(const EFI_GUID &G) const;
};

// "0x1F": how the trace and the tests' messages show a number.
std::string Hex(uint64_t Value);

// A key as TextInputExDouble keeps it (scan code, character, shift, toggle).
std::string KeyText(const std::vector<uint64_t> &Key);

// The entry as one line for people.
std::string Describe(const TraceEntry &Entry);
// A call as "Name(arguments)", for failure messages.
std::string CallText(const TraceEntry &Call);

class Trace {
public:
  using Predicate = std::function<bool(const TraceEntry &)>;

  size_t Add(TraceEntry Entry);
  TraceEntry &At(size_t Index) { return Entries_[Index]; }
  const std::vector<TraceEntry> &Entries() const { return Entries_; }

  // A mark is a position; Since(mark) is what happened after it.
  size_t Mark() const { return Entries_.size(); }
  std::vector<TraceEntry> Since(size_t Mark) const;

  std::vector<TraceEntry> Select(const Predicate &Keep, size_t From = 0) const;
  std::vector<TraceEntry> Calls(size_t From = 0) const;
  std::vector<TraceEntry> Calls(hostfw::Service S, size_t From = 0) const;
  std::vector<TraceEntry> Hardware(size_t From = 0) const;
  std::vector<TraceEntry> PortAccesses(uint16_t Port, size_t From = 0) const;
  size_t Count(const Predicate &Keep, size_t From = 0) const;

  // The services called, in order.
  std::vector<hostfw::Service> CallServices(size_t From = 0) const;

  void Print(std::ostream &Out, size_t From = 0) const;
  std::string ToString(size_t From = 0) const;
  // One JSON object a line, the entry's fields by name: for tools that draw
  // or compare a scenario's run.
  void DumpJsonLines(std::ostream &Out, size_t From = 0) const;

private:
  std::vector<TraceEntry> Entries_;
};

class VirtualClock;

// The one place that adds entries: it stamps each with the virtual time and
// the current task priority level.
class Recorder {
public:
  Recorder(hostfw::Trace &Trace, const VirtualClock &Clock) : Trace_(Trace), Clock_(Clock) {}
  void TakeTplFrom(std::function<EFI_TPL()> CurrentTpl) { CurrentTpl_ = std::move(CurrentTpl); }

  // Returns the entry's index, for a call that completes its entry later.
  size_t Record(TraceEntry Entry);
  // For code about to run at RunsAt, a level not yet raised to.
  size_t Record(TraceEntry Entry, EFI_TPL RunsAt);
  TraceEntry &At(size_t Index) { return Trace_.At(Index); }
  // Time and level as Record gives them, for an entry that is not kept.
  void Stamp(TraceEntry &Entry) const;

private:
  hostfw::Trace &Trace_;
  const VirtualClock &Clock_;
  std::function<EFI_TPL()> CurrentTpl_;
};

} // namespace hostfw
