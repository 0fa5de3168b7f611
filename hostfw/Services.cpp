/*
 * Describes each modelled service in one constant table: its name in the trace, the status an
 * injected failure returns, whether it is swept, and the function that prints its arguments. The
 * printers read a trace entry by position, so their indexes must match the order in which the
 * trampolines pass Args. Failure data comes from a table shared with the harness, and compile-time
 * checks hold the two together. Lookups index the table directly by the enum's value.
 */
#include "Services.h"

#include <iterator>

#include "../double_rules/FailingServices.h"
#include "TraceEntry.h"
#include "text/GuidNames.h"
#include "text/Text.h"

namespace hostfw {

namespace {

std::string Dec(uint64_t Value) { return std::to_string(Value); }
// Zero is the null pointer here, while Byte below treats zero as a real value and only
// NullArgument as null.
std::string Ptr(uint64_t Address) { return Address ? Hex(Address) : "null"; }
std::string Byte(uint64_t Value) { return Value == NullArgument ? "null" : Hex(Value); }
std::string Guid(const TraceEntry &E) { return E.Guid ? GuidName(*E.Guid) : "null"; }
std::string Event(const TraceEntry &E) { return E.Event ? "event#" + Dec(E.Event) : "not an event"; }
std::string Handle(const TraceEntry &E) { return E.Handle ? "handle#" + Dec(E.Handle) : "not a handle"; }
// An argument that was never recorded prints as "?", so an incomplete entry can still be printed.
// Raw gives 0 in that case, which Ptr then shows as "null".
std::string Arg(const TraceEntry &E, size_t I) { return I < E.Args.size() ? Dec(E.Args[I]) : "?"; }
uint64_t Raw(const TraceEntry &E, size_t I) { return I < E.Args.size() ? E.Args[I] : 0; }

std::string None(const TraceEntry &) { return ""; }
std::string Tpl(const TraceEntry &E) { return Arg(E, 0); }
std::string OneEvent(const TraceEntry &E) { return Event(E); }
std::string OneGuid(const TraceEntry &E) { return Guid(E); }

std::string AllocatePoolArgs(const TraceEntry &E) {
  return "type " + Arg(E, 0) + ", " + Arg(E, 1) + " bytes";
}

std::string FreePoolArgs(const TraceEntry &E) { return Ptr(Raw(E, 0)); }

std::string CreateEventArgs(const TraceEntry &E) {
  std::string Text = "type " + Hex(Raw(E, 0)) + ", tpl " + Arg(E, 1) + ", context " + Ptr(Raw(E, 2));
  // The id is nonzero only once the model has created the event, so a failed call prints its
  // arguments without the arrow.
  return E.Event ? Text + " => " + Event(E) : Text;
}

std::string SetTimerArgs(const TraceEntry &E) { return Event(E) + ", type " + Arg(E, 0) + ", " + Arg(E, 1); }
std::string HandleProtocolArgs(const TraceEntry &E) { return Handle(E) + ", " + Guid(E); }
std::string RegisterProtocolNotifyArgs(const TraceEntry &E) { return Guid(E) + ", " + Event(E); }
std::string LocateHandleArgs(const TraceEntry &E) { return "search " + Arg(E, 0) + ", " + Guid(E); }

std::string LocateHandleBufferArgs(const TraceEntry &E) {
  std::string Text = LocateHandleArgs(E);
  // Result is set only when the search succeeded and wrote its outputs. With three handles found,
  // the line ends in "=> 3 handles"; otherwise only the search type and GUID appear. The array's
  // address, argument 1, is not printed.
  return E.Result ? Text + " => " + Dec(*E.Result) + " handles" : Text;
}

std::string LocateProtocolArgs(const TraceEntry &E) {
  return Raw(E, 0) ? Guid(E) + ", registration " + Ptr(Raw(E, 0)) : Guid(E);
}

std::string CopyMemArgs(const TraceEntry &E) { return Arg(E, 0) + " bytes"; }

std::string SetMemArgs(const TraceEntry &E) {
  return Ptr(Raw(E, 0)) + ", " + Arg(E, 1) + " bytes, " + Hex(Raw(E, 2));
}

std::string GetVariableArgs(const TraceEntry &E) {
  // Argument 1 is the size the caller passed in, or NullArgument when the size pointer was null,
  // so a size of 0 still prints as "0".
  std::string Size = Raw(E, 1) == NullArgument ? "null" : Arg(E, 1);
  return "\"" + E.Text + "\", " + Guid(E) + ", attributes " + Ptr(Raw(E, 0)) + ", size " + Size;
}

std::string SetVariableArgs(const TraceEntry &E) {
  return "\"" + E.Text + "\", " + Guid(E) + ", " + Arg(E, 0) + " bytes";
}

std::string SetAcpiTableArgs(const TraceEntry &E) {
  // Argument 3 uses the same null marker, so a handle value of 0 is not mistaken for a missing
  // handle. The table's address in argument 0 is reduced to whether there was one.
  std::string Handle = Raw(E, 3) == NullArgument ? "null" : Hex(Raw(E, 3));
  return std::string(Raw(E, 0) ? "table" : "no table") + ", checksum " + Arg(E, 1) + ", version " +
         Hex(Raw(E, 2)) + ", handle " + Handle;
}

std::string PollPendingArgs(const TraceEntry &E) {
  // Both values are needed. An entry without exactly two arguments prints nothing, which covers a
  // call whose outcome was not recorded.
  return E.Args.size() == 2 ? "found " + Hex(E.Args[0]) + ", wrote " + Hex(E.Args[1]) : "";
}

std::string GetFlagArgs(const TraceEntry &E) { return E.Result ? "=> " + Hex(*E.Result) : ""; }
std::string SetOptionArgs(const TraceEntry &E) { return Hex(Raw(E, 0)); }

std::string SmmTriggerArgs(const TraceEntry &E) {
  return "command " + Byte(Raw(E, 0)) + ", data " + Byte(Raw(E, 1)) + ", periodic " + Arg(E, 2) +
         ", interval " + Arg(E, 3);
}

std::string RegisterKeyNotifyArgs(const TraceEntry &E) { return E.Text + ", " + KeyText(E.Args); }
std::string UnregisterKeyNotifyArgs(const TraceEntry &E) { return E.Text + ", handle " + Hex(Raw(E, 0)); }

// Marks a service without an injected failure. ServiceCall::Fault returns before asking the fault
// plan when this column is empty.
constexpr std::optional<EFI_STATUS> Never = std::nullopt;
using F = FailingService;
// The status and sweep of a service that can fail come from the table the
// harness's spy and doubles share (double_rules/FailingServices.h).
constexpr std::optional<EFI_STATUS> Fails(F S) { return FailingRowOf(S).FailsWith; }
constexpr bool Swept(F S) { return FailingRowOf(S).Swept; }
// Fills two columns of a row, status and swept. The argument is pasted after F::, so the name has
// to exist in FailingService as well; a service missing there does not compile.
#define FAILS(S) Fails(F::S), Swept(F::S)

// Service, name in the trace, status an injected failure gives and swept, arguments. In enum order.
constexpr ServiceInfo Table[] = {
    {Service::RaiseTpl, "RaiseTPL", Never, false, Tpl},
    {Service::RestoreTpl, "RestoreTPL", Never, false, Tpl},
    {Service::AllocatePool, "AllocatePool", FAILS(AllocatePool), AllocatePoolArgs},
    {Service::FreePool, "FreePool", FAILS(FreePool), FreePoolArgs},
    {Service::CreateEvent, "CreateEvent", FAILS(CreateEvent), CreateEventArgs},
    {Service::SetTimer, "SetTimer", FAILS(SetTimer), SetTimerArgs},
    {Service::SignalEvent, "SignalEvent", FAILS(SignalEvent), OneEvent},
    {Service::CloseEvent, "CloseEvent", FAILS(CloseEvent), OneEvent},
    {Service::CheckEvent, "CheckEvent", Never, false, OneEvent},
    {Service::InstallProtocolInterface, "InstallProtocolInterface", FAILS(InstallProtocolInterface), OneGuid},
    {Service::ReinstallProtocolInterface, "ReinstallProtocolInterface", FAILS(ReinstallProtocolInterface), OneGuid},
    {Service::UninstallProtocolInterface, "UninstallProtocolInterface", FAILS(UninstallProtocolInterface), OneGuid},
    {Service::HandleProtocol, "HandleProtocol", FAILS(HandleProtocol), HandleProtocolArgs},
    {Service::RegisterProtocolNotify, "RegisterProtocolNotify", FAILS(RegisterProtocolNotify), RegisterProtocolNotifyArgs},
    {Service::LocateHandle, "LocateHandle", FAILS(LocateHandle), LocateHandleArgs},
    {Service::LocateHandleBuffer, "LocateHandleBuffer", FAILS(LocateHandleBuffer), LocateHandleBufferArgs},
    {Service::LocateProtocol, "LocateProtocol", FAILS(LocateProtocol), LocateProtocolArgs},
    {Service::CopyMem, "CopyMem", Never, false, CopyMemArgs},
    {Service::SetMem, "SetMem", Never, false, SetMemArgs},
    {Service::GetVariable, "GetVariable", FAILS(GetVariable), GetVariableArgs},
    {Service::SetVariable, "SetVariable", FAILS(SetVariable), SetVariableArgs},
    {Service::SetAcpiTable, "AcpiSupport.SetAcpiTable", FAILS(SetAcpiTable), SetAcpiTableArgs},
    {Service::GetPlatformDataArea, "PlatformData.GetPlatformDataArea", Never, false, None},
    {Service::Prepare, "PlatformControl.Prepare", Never, false, None},
    {Service::PollPending, "PlatformControl.PollPending", Never, false, PollPendingArgs},
    {Service::GetFlagA, "PlatformControl.GetFlagA", Never, false, GetFlagArgs},
    {Service::GetFlagB, "PlatformControl.GetFlagB", Never, false, GetFlagArgs},
    {Service::GetFlagC, "PlatformControl.GetFlagC", Never, false, GetFlagArgs},
    {Service::SetOptionA, "PlatformControl.SetOptionA", Never, false, SetOptionArgs},
    {Service::SetOptionB, "PlatformControl.SetOptionB", Never, false, SetOptionArgs},
    {Service::SmmTrigger, "SmmControl2.Trigger", FAILS(SmmTrigger), SmmTriggerArgs},
    {Service::RegisterKeyNotify, "TextInputEx.RegisterKeyNotify", FAILS(RegisterKeyNotify), RegisterKeyNotifyArgs},
    {Service::UnregisterKeyNotify, "TextInputEx.UnregisterKeyNotify", FAILS(UnregisterKeyNotify),
     UnregisterKeyNotifyArgs},
    {Service::Unmodelled, "unmodelled", Never, false, None},
};

// Info uses the enum's value as an index, so a row out of place would give one service another's
// name and status. The loop catches swapped rows, and the size check catches rows missing at the
// end, because Unmodelled is the last value and its index plus one is the row count.
constexpr bool InEnumOrder() {
  for (size_t I = 0; I < std::size(Table); ++I)
    if (static_cast<size_t>(Table[I].Id) != I)
      return false;
  return std::size(Table) == static_cast<size_t>(Service::Unmodelled) + 1;
}
static_assert(InEnumOrder(), "one row per service, in enum order");
#undef FAILS

constexpr bool SameName(const char *A, const char *B) {
  // Stops at the first difference or at the end of A. "Set" against "SetMem" stops with A at its
  // terminator and B at 'M', so the final comparison gives false.
  for (; *A != 0 && *A == *B; ++A, ++B) {
  }
  return *A == *B;
}
// Each service that can fail is one of the shared table's, under its name.
constexpr bool NamedAsShared() {
  for (const ServiceInfo &I : Table) {
    // A service that cannot fail passes at once. Starting from true also short-circuits the loop
    // below, so the empty FailsWith is never dereferenced.
    bool Shared = !I.FailsWith;
    for (const FailingServiceRow &R : FailingServiceRows)
      Shared = Shared || (SameName(I.Name, R.Name) && *I.FailsWith == R.FailsWith && I.Swept == R.Swept);
    // One matching row is enough. The check runs in one direction only: a shared row that no
    // service here uses goes unnoticed.
    if (!Shared)
      return false;
  }
  return true;
}
static_assert(NamedAsShared(), "a service that fails has the shared table's name, status and sweep");

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const ServiceInfo> ServiceTable() { return Table; }

// There is no range check: S has to be one of the enum's values. InEnumOrder guarantees that each
// of them, Unmodelled included, has its row at that index.
const ServiceInfo &Info(Service S) { return Table[static_cast<size_t>(S)]; }

const char *NameOf(Service S) { return Info(S).Name; }

} // namespace hostfw
