/*
 * Stores the trace, answers queries on it and turns its entries into text. Recorder stamps an
 * entry with time and level and hands it to Trace::Add, which numbers it. Queries walk the entries
 * from a given position and return copies in order, so changing a result leaves the trace as it
 * was. Describe joins a fixed-width head to either the access or the text from Body, which takes
 * calls through the service table.
 */
#include "Trace.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "Services.h"
#include "text/GuidNames.h"

namespace hostfw {

namespace {

// The switch has no default, so a compiler can warn when a new kind lacks a name. Kinds that share
// "scene" are told apart by the text from Body.
const char *KindName(TraceKind Kind) {
  switch (Kind) {
  case TraceKind::Call: return "call";
  case TraceKind::PortRead: return "in";
  case TraceKind::PortWrite: return "out";
  case TraceKind::MmioRead: return "mmio-rd";
  case TraceKind::MmioWrite: return "mmio-wr";
  case TraceKind::Notify: return "notify";
  case TraceKind::KeyNotify: return "key";
  case TraceKind::Install:
  case TraceKind::Uninstall:
  case TraceKind::Start:
  case TraceKind::Mark:
  case TraceKind::Violation: return "scene";
  }
  return "?";
}

std::string GuidOf(const TraceEntry &E) { return E.Guid ? GuidName(*E.Guid) : "null"; }

// " 0x41 0x0": what a mark read, each value after a space.
std::string Values(const std::vector<uint64_t> &Args) {
  std::string Text;
  for (uint64_t A : Args)
    Text += " " + Hex(A);
  return Text;
}

// What the entry says after its head, for entries that are not accesses.
std::string Body(const TraceEntry &E) {
  switch (E.Kind) {
  case TraceKind::Call: {
    std::string Line = CallText(E);
    Line += " -> " + Hex(E.Status);
    // Call numbers start at 1, so 0 means the fault plan was not asked. The third call it was
    // asked about ends in [k=3].
    if (E.InjectableCall != 0)
      Line += " [k=" + std::to_string(E.InjectableCall) + "]";
    return Line;
  }
  case TraceKind::Notify: return "event#" + std::to_string(E.Event);
  case TraceKind::KeyNotify:
    return E.Text + " key notification #" + std::to_string(E.Handle) + "(" + KeyText(E.Args) + ")";
  case TraceKind::Install: return "install " + GuidOf(E);
  case TraceKind::Uninstall: return "uninstall " + GuidOf(E);
  case TraceKind::Start: return "start " + E.Text;
  case TraceKind::Mark: return "mark " + E.Text + Values(E.Args);
  case TraceKind::Violation: return "VIOLATION: " + E.Name;
  default: return E.Name;
  }
}

} // namespace

// An unmodelled call is named by its entry, but its arguments still come from the table, so
// Unmodelled needs a row there with a non-null Arguments function.
std::string CallText(const TraceEntry &E) {
  std::string Name = E.Service == Service::Unmodelled ? E.Name : NameOf(E.Service);
  std::string Arguments = Info(E.Service).Arguments(E);
  return Arguments.empty() ? Name : Name + "(" + Arguments + ")";
}

std::string Describe(const TraceEntry &E) {
  char Head[96];
  // Time is in nanoseconds: 1500 prints as 1.500 us. The widths are minimums, so a long image name
  // pushes the columns right, and snprintf cuts the head at 95 characters.
  std::snprintf(Head, sizeof Head, "#%-5llu %10.3f us tpl%-2llu %-14s %-8s ",
                static_cast<unsigned long long>(E.Seq), static_cast<double>(E.Time) / 1000.0,
                static_cast<unsigned long long>(E.Tpl), E.Image.empty() ? "-" : E.Image.c_str(),
                KindName(E.Kind));
  std::string Line = Head;
  if (!E.IsHardware())
    return Line + Body(E);
  char Access[96];
  // An 8-bit port access at 0x60 with value 0xFA gives "io8 0x60 = 0xFA ". The register name is
  // appended outside the buffer, so its length does not matter.
  std::snprintf(Access, sizeof Access, "%s%u 0x%llX = 0x%llX ", E.IsPort() ? "io" : "mem", E.Width,
                static_cast<unsigned long long>(E.Address), static_cast<unsigned long long>(E.Value));
  return Line + Access + E.Name;
}

// Seq is overwritten with the entry's index, so the two agree. Keep the index rather than a
// reference from At: a later Add can reallocate the vector.
size_t Trace::Add(TraceEntry Entry) {
  Entry.Seq = Entries_.size();
  Entries_.push_back(std::move(Entry));
  return Entries_.size() - 1;
}

std::vector<TraceEntry> Trace::Since(size_t Mark) const {
  return Select([](const TraceEntry &) { return true; }, Mark);
}

// A From at or past the end gives an empty result, as for a mark with nothing after it.
std::vector<TraceEntry> Trace::Select(const Predicate &Keep, size_t From) const {
  std::vector<TraceEntry> Out;
  for (size_t I = From; I < Entries_.size(); ++I)
    if (Keep(Entries_[I]))
      Out.push_back(Entries_[I]);
  return Out;
}

std::vector<TraceEntry> Trace::Calls(size_t From) const {
  return Select([](const TraceEntry &E) { return E.Kind == TraceKind::Call; }, From);
}

std::vector<TraceEntry> Trace::Calls(hostfw::Service S, size_t From) const {
  return Select([S](const TraceEntry &E) { return E.IsCallOf(S); }, From);
}

std::vector<TraceEntry> Trace::Hardware(size_t From) const {
  return Select([](const TraceEntry &E) { return E.IsHardware(); }, From);
}

// IsPort is needed because Address also holds memory addresses, and a register at the same number
// would match.
std::vector<TraceEntry> Trace::PortAccesses(uint16_t Port, size_t From) const {
  return Select([Port](const TraceEntry &E) { return E.IsPort() && E.Address == Port; }, From);
}

// Counts in place, without the copies Select makes.
size_t Trace::Count(const Predicate &Keep, size_t From) const {
  size_t N = 0;
  for (size_t I = From; I < Entries_.size(); ++I)
    N += Keep(Entries_[I]) ? 1 : 0;
  return N;
}

std::vector<hostfw::Service> Trace::CallServices(size_t From) const {
  std::vector<hostfw::Service> Out;
  for (const TraceEntry &E : Calls(From))
    Out.push_back(E.Service);
  return Out;
}

void Trace::Print(std::ostream &Out, size_t From) const {
  for (size_t I = From; I < Entries_.size(); ++I)
    Out << Describe(Entries_[I]) << '\n';
}

std::string Trace::ToString(size_t From) const {
  std::ostringstream Out;
  Print(Out, From);
  return Out.str();
}

// Until TakeTplFrom has supplied a source, entries are stamped with TPL_APPLICATION.
void Recorder::Stamp(TraceEntry &Entry) const {
  Entry.Time = Clock_.Now();
  Entry.Tpl = CurrentTpl_ ? CurrentTpl_() : TPL_APPLICATION;
}

// The time is that of recording: a call that fills in its entry later through At keeps the time
// and level at which it was recorded.
size_t Recorder::Record(TraceEntry Entry) {
  Stamp(Entry);
  return Trace_.Add(std::move(Entry));
}

// Does not use Stamp, which would give the level in force now instead of RunsAt.
size_t Recorder::Record(TraceEntry Entry, EFI_TPL RunsAt) {
  Entry.Time = Clock_.Now();
  Entry.Tpl = RunsAt;
  return Trace_.Add(std::move(Entry));
}

} // namespace hostfw
