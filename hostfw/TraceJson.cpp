// The trace as JSON lines: one object per entry, its typed fields by name,
// and the printed line beside them.
#include <ostream>

#include "Services.h"
#include "Trace.h"
#include "text/Text.h"

namespace hostfw {

namespace {

// The JSON's own names: a tool's contract, apart from the printed wording.
const char *JsonKind(TraceKind Kind) {
  // No default label, so a compiler's switch warning can point out a new TraceKind that lacks a
  // name here. A value outside the enumerators falls through to "?".
  switch (Kind) {
  case TraceKind::Call: return "call";
  case TraceKind::PortRead: return "port-read";
  case TraceKind::PortWrite: return "port-write";
  case TraceKind::MmioRead: return "mmio-read";
  case TraceKind::MmioWrite: return "mmio-write";
  case TraceKind::Notify: return "notify";
  case TraceKind::KeyNotify: return "key-notify";
  case TraceKind::Install: return "install";
  case TraceKind::Uninstall: return "uninstall";
  case TraceKind::Start: return "start";
  case TraceKind::Mark: return "mark";
  case TraceKind::Violation: return "violation";
  }
  return "?";
}

// One object on one line; fields in the order they are added.
class JsonLine {
public:
  // The opening brace is written on construction and the closing one on destruction, so the
  // object's scope is the JSON object. The adders return references to keep a chain on one
  // instance; a copy would write a closing brace of its own.
  explicit JsonLine(std::ostream &Out) : Out_(Out) { Out_ << '{'; }
  ~JsonLine() { Out_ << "}\n"; }

  // Taking uint64_t makes narrow fields print as numbers; a uint8_t sent straight to the stream
  // would print as a character. The digits follow the stream's base, so Out must be in decimal.
  JsonLine &Number(const char *Key, uint64_t Value) {
    Name(Key);
    Out_ << Value;
    return *this;
  }

  JsonLine &Numbers(const char *Key, const std::vector<uint64_t> &Values) {
    Name(Key);
    Out_ << '[';
    for (size_t I = 0; I < Values.size(); ++I)
      Out_ << (I ? "," : "") << Values[I];
    Out_ << ']';
    return *this;
  }

  JsonLine &Text(const char *Key, std::string_view Value) {
    Name(Key);
    Out_ << '"';
    for (char C : Value) {
      if (C == '"' || C == '\\')
        Out_ << '\\' << C;
      else if (static_cast<unsigned char>(C) < 0x20)
        Out_ << "\\u00" << "0123456789abcdef"[(C >> 4) & 0xF] << "0123456789abcdef"[C & 0xF];
      else
        Out_ << C;
    }
    Out_ << '"';
    return *this;
  }

private:
  void Name(const char *Key) {
    // The comma goes before every key but the first, so no trailing comma needs removing. Key is
    // written without escaping and must hold no quote or backslash.
    Out_ << (First_ ? "\"" : ",\"") << Key << "\":";
    First_ = false;
  }

  std::ostream &Out_;
  bool First_ = true;
};

void WriteEntry(std::ostream &Out, const TraceEntry &E) {
  JsonLine Line(Out);
  Line.Number("seq", E.Seq).Number("time_ns", E.Time).Number("tpl", E.Tpl).Text("kind", JsonKind(E.Kind));
  Line.Text("image", E.Image);
  if (E.Kind == TraceKind::Call)
    Line.Text("service", E.Service == Service::Unmodelled ? E.Name : NameOf(E.Service))
        .Number("status", E.Status)
        .Number("k", E.InjectableCall);
  // From here on a field is left out when its entry has none, so a reader must take a missing key
  // as absent, not as an error.
  if (E.Guid)
    Line.Text("guid", GuidText(*E.Guid));
  if (E.Event != 0)
    Line.Number("event", E.Event);
  if (E.Handle != 0)
    Line.Number("handle", E.Handle);
  if (!E.Args.empty())
    Line.Numbers("args", E.Args);
  // This tests whether there is a result, not its value: a result of 0 is still written.
  if (E.Result)
    Line.Number("result", *E.Result);
  if (!E.Text.empty())
    Line.Text("text", E.Text);
  if (E.IsHardware())
    Line.Number("address", E.Address).Number("width", E.Width).Number("value", E.Value);
  if (!E.Name.empty())
    Line.Text("name", E.Name);
  Line.Text("line", Describe(E));
}

} // namespace

void Trace::DumpJsonLines(std::ostream &Out, size_t From) const {
  // A From at or past the end writes nothing, so a caller can pass the entry count of an earlier
  // dump to get just the newer entries.
  for (size_t I = From; I < Entries_.size(); ++I)
    WriteEntry(Out, Entries_[I]);
}

} // namespace hostfw
