#include "Trace.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace hostfw {

bool TraceEntry::IsHardware() const {
  return Kind == TraceKind::PortRead || Kind == TraceKind::PortWrite ||
         Kind == TraceKind::MmioRead || Kind == TraceKind::MmioWrite;
}

static const char *KindName(TraceKind Kind) {
  switch (Kind) {
  case TraceKind::Call: return "call";
  case TraceKind::PortRead: return "in";
  case TraceKind::PortWrite: return "out";
  case TraceKind::MmioRead: return "mmio-rd";
  case TraceKind::MmioWrite: return "mmio-wr";
  case TraceKind::Notify: return "notify";
  case TraceKind::KeyNotify: return "key";
  case TraceKind::Note: return "scene";
  }
  return "?";
}

std::string Describe(const TraceEntry &E) {
  char Head[96];
  std::snprintf(Head, sizeof Head, "#%-5llu %10.3f us tpl%-2llu %-14s %-8s ",
                static_cast<unsigned long long>(E.Seq), static_cast<double>(E.Time) / 1000.0,
                static_cast<unsigned long long>(E.Tpl), E.Image.empty() ? "-" : E.Image.c_str(),
                KindName(E.Kind));
  std::string Line = Head;
  if (E.IsHardware()) {
    char Body[96];
    std::snprintf(Body, sizeof Body, "%s%u 0x%llX = 0x%llX ", E.Kind == TraceKind::PortRead || E.Kind == TraceKind::PortWrite ? "io" : "mem",
                  E.Width, static_cast<unsigned long long>(E.Address),
                  static_cast<unsigned long long>(E.Value));
    Line += Body;
    Line += E.Name;
  } else {
    Line += E.Name;
    if (!E.Detail.empty())
      Line += "(" + E.Detail + ")";
    if (E.Kind == TraceKind::Call) {
      char Status[40];
      std::snprintf(Status, sizeof Status, " -> 0x%llX", static_cast<unsigned long long>(E.Status));
      Line += Status;
      if (E.InjectableCall != 0)
        Line += " [k=" + std::to_string(E.InjectableCall) + "]";
    }
  }
  return Line;
}

size_t Trace::Add(TraceEntry Entry) {
  Entry.Seq = Entries_.size();
  Entries_.push_back(std::move(Entry));
  return Entries_.size() - 1;
}

std::vector<TraceEntry> Trace::Since(size_t Mark) const {
  return Select([](const TraceEntry &) { return true; }, Mark);
}

std::vector<TraceEntry> Trace::Select(const Predicate &Keep, size_t From) const {
  std::vector<TraceEntry> Out;
  for (size_t I = From; I < Entries_.size(); ++I)
    if (Keep(Entries_[I]))
      Out.push_back(Entries_[I]);
  return Out;
}

std::vector<TraceEntry> Trace::Calls(std::string_view Name, size_t From) const {
  return Select(
      [Name](const TraceEntry &E) {
        return E.Kind == TraceKind::Call && (Name.empty() || E.Name == Name);
      },
      From);
}

std::vector<TraceEntry> Trace::Hardware(size_t From) const {
  return Select([](const TraceEntry &E) { return E.IsHardware(); }, From);
}

std::vector<TraceEntry> Trace::PortAccesses(uint16_t Port, size_t From) const {
  return Select(
      [Port](const TraceEntry &E) {
        return (E.Kind == TraceKind::PortRead || E.Kind == TraceKind::PortWrite) &&
               E.Address == Port;
      },
      From);
}

size_t Trace::Count(const Predicate &Keep, size_t From) const {
  size_t N = 0;
  for (size_t I = From; I < Entries_.size(); ++I)
    N += Keep(Entries_[I]) ? 1 : 0;
  return N;
}

std::vector<std::string> Trace::CallNames(size_t From) const {
  std::vector<std::string> Names;
  for (const TraceEntry &E : Calls({}, From))
    Names.push_back(E.Name);
  return Names;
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

} // namespace hostfw
