// One ordered trace of firmware calls, notifications and hardware accesses,
// each with its task priority level and virtual time. Tests assert on it; a
// person can print it to see what a driver did.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/UefiBase.h"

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
  Note,      // a scene change made by the test
};

struct TraceEntry {
  uint64_t Seq = 0;
  Nanoseconds Time = 0;
  EFI_TPL Tpl = 0;
  std::string Image; // the image that called or accessed; empty for the scene
  TraceKind Kind = TraceKind::Note;
  std::string Name;    // service or member; register name for hardware
  uint64_t Address = 0; // port or physical address
  unsigned Width = 0;   // access width in bits
  uint64_t Value = 0;   // value read or written
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Detail; // arguments, for people
  uint64_t InjectableCall = 0; // a call the fault plan was asked about: its number k (from 1)

  bool IsHardware() const;
  bool IsWrite() const { return Kind == TraceKind::PortWrite || Kind == TraceKind::MmioWrite; }
};

std::string Describe(const TraceEntry &Entry);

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
  std::vector<TraceEntry> Calls(std::string_view Name = {}, size_t From = 0) const;
  std::vector<TraceEntry> Hardware(size_t From = 0) const;
  std::vector<TraceEntry> PortAccesses(uint16_t Port, size_t From = 0) const;
  size_t Count(const Predicate &Keep, size_t From = 0) const;

  // Names of calls in order, e.g. {"LocateProtocol", "CreateEvent"}.
  std::vector<std::string> CallNames(size_t From = 0) const;

  void Print(std::ostream &Out, size_t From = 0) const;
  std::string ToString(size_t From = 0) const;

private:
  std::vector<TraceEntry> Entries_;
};

} // namespace hostfw
