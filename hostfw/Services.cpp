#include "Services.h"

#include <iterator>

#include "TraceEntry.h"
#include "text/GuidNames.h"
#include "text/Text.h"

namespace hostfw {

namespace {

std::string Dec(uint64_t Value) { return std::to_string(Value); }
std::string Ptr(uint64_t Address) { return Address ? Hex(Address) : "null"; }
std::string Byte(uint64_t Value) { return Value == NullArgument ? "null" : Hex(Value); }
std::string Guid(const TraceEntry &E) { return E.Guid ? GuidName(*E.Guid) : "null"; }
std::string Event(const TraceEntry &E) { return E.Event ? "event#" + Dec(E.Event) : "not an event"; }
std::string Handle(const TraceEntry &E) { return E.Handle ? "handle#" + Dec(E.Handle) : "not a handle"; }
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
  return E.Event ? Text + " => " + Event(E) : Text;
}

std::string SetTimerArgs(const TraceEntry &E) { return Event(E) + ", type " + Arg(E, 0) + ", " + Arg(E, 1); }
std::string HandleProtocolArgs(const TraceEntry &E) { return Handle(E) + ", " + Guid(E); }
std::string RegisterProtocolNotifyArgs(const TraceEntry &E) { return Guid(E) + ", " + Event(E); }
std::string LocateHandleArgs(const TraceEntry &E) { return "search " + Arg(E, 0) + ", " + Guid(E); }

std::string LocateHandleBufferArgs(const TraceEntry &E) {
  std::string Text = LocateHandleArgs(E);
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
  std::string Size = Raw(E, 1) == NullArgument ? "null" : Arg(E, 1);
  return "\"" + E.Text + "\", " + Guid(E) + ", attributes " + Ptr(Raw(E, 0)) + ", size " + Size;
}

std::string SetVariableArgs(const TraceEntry &E) {
  return "\"" + E.Text + "\", " + Guid(E) + ", " + Arg(E, 0) + " bytes";
}

std::string SetAcpiTableArgs(const TraceEntry &E) {
  std::string Handle = Raw(E, 3) == NullArgument ? "null" : Hex(Raw(E, 3));
  return std::string(Raw(E, 0) ? "table" : "no table") + ", checksum " + Arg(E, 1) + ", version " +
         Hex(Raw(E, 2)) + ", handle " + Handle;
}

std::string PollPendingArgs(const TraceEntry &E) {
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

constexpr EFI_STATUS OutOfResources = EFI_OUT_OF_RESOURCES;
constexpr EFI_STATUS InvalidParameter = EFI_INVALID_PARAMETER;
constexpr EFI_STATUS NotFound = EFI_NOT_FOUND;
constexpr std::optional<EFI_STATUS> Never = std::nullopt;

// Service, name in the trace, status an injected failure gives, swept, arguments. In enum order.
constexpr ServiceInfo Table[] = {
    {Service::RaiseTpl, "RaiseTPL", Never, false, Tpl},
    {Service::RestoreTpl, "RestoreTPL", Never, false, Tpl},
    {Service::AllocatePool, "AllocatePool", OutOfResources, true, AllocatePoolArgs},
    {Service::FreePool, "FreePool", InvalidParameter, false, FreePoolArgs},
    {Service::CreateEvent, "CreateEvent", OutOfResources, true, CreateEventArgs},
    {Service::SetTimer, "SetTimer", InvalidParameter, true, SetTimerArgs},
    {Service::SignalEvent, "SignalEvent", InvalidParameter, true, OneEvent},
    {Service::CloseEvent, "CloseEvent", InvalidParameter, false, OneEvent},
    {Service::CheckEvent, "CheckEvent", Never, false, OneEvent},
    {Service::InstallProtocolInterface, "InstallProtocolInterface", OutOfResources, true, OneGuid},
    {Service::ReinstallProtocolInterface, "ReinstallProtocolInterface", NotFound, true, OneGuid},
    {Service::UninstallProtocolInterface, "UninstallProtocolInterface", NotFound, true, OneGuid},
    {Service::HandleProtocol, "HandleProtocol", EFI_UNSUPPORTED, true, HandleProtocolArgs},
    {Service::RegisterProtocolNotify, "RegisterProtocolNotify", OutOfResources, true, RegisterProtocolNotifyArgs},
    {Service::LocateHandle, "LocateHandle", NotFound, true, LocateHandleArgs},
    {Service::LocateHandleBuffer, "LocateHandleBuffer", NotFound, true, LocateHandleBufferArgs},
    {Service::LocateProtocol, "LocateProtocol", NotFound, true, LocateProtocolArgs},
    {Service::CopyMem, "CopyMem", Never, false, CopyMemArgs},
    {Service::SetMem, "SetMem", Never, false, SetMemArgs},
    {Service::GetVariable, "GetVariable", NotFound, true, GetVariableArgs},
    {Service::SetVariable, "SetVariable", OutOfResources, true, SetVariableArgs},
    {Service::SetAcpiTable, "AcpiSupport.SetAcpiTable", OutOfResources, true, SetAcpiTableArgs},
    {Service::GetPlatformDataArea, "PlatformData.GetPlatformDataArea", Never, false, None},
    {Service::Prepare, "PlatformControl.Prepare", Never, false, None},
    {Service::PollPending, "PlatformControl.PollPending", Never, false, PollPendingArgs},
    {Service::GetFlagA, "PlatformControl.GetFlagA", Never, false, GetFlagArgs},
    {Service::GetFlagB, "PlatformControl.GetFlagB", Never, false, GetFlagArgs},
    {Service::GetFlagC, "PlatformControl.GetFlagC", Never, false, GetFlagArgs},
    {Service::SetOptionA, "PlatformControl.SetOptionA", Never, false, SetOptionArgs},
    {Service::SetOptionB, "PlatformControl.SetOptionB", Never, false, SetOptionArgs},
    {Service::SmmTrigger, "SmmControl2.Trigger", EFI_DEVICE_ERROR, true, SmmTriggerArgs},
    {Service::RegisterKeyNotify, "TextInputEx.RegisterKeyNotify", OutOfResources, true, RegisterKeyNotifyArgs},
    {Service::UnregisterKeyNotify, "TextInputEx.UnregisterKeyNotify", InvalidParameter, false,
     UnregisterKeyNotifyArgs},
    {Service::Unmodelled, "unmodelled", Never, false, None},
};

constexpr bool InEnumOrder() {
  for (size_t I = 0; I < std::size(Table); ++I)
    if (static_cast<size_t>(Table[I].Id) != I)
      return false;
  return std::size(Table) == static_cast<size_t>(Service::Unmodelled) + 1;
}
static_assert(InEnumOrder(), "one row per service, in enum order");

} // namespace

std::span<const ServiceInfo> ServiceTable() { return Table; }

const ServiceInfo &Info(Service S) { return Table[static_cast<size_t>(S)]; }

const char *NameOf(Service S) { return Info(S).Name; }

} // namespace hostfw
