// One ordered trace of firmware calls, notifications and hardware accesses,
// each with its task priority level and virtual time. Entries are typed:
// tests assert on their fields; Describe() prints them for people, and its
// wording is nobody's contract.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "../platform/UefiBase.h"
#include "TraceEntry.h"
#include "VirtualClock.h"
#include "text/Text.h"

namespace hostfw {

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
