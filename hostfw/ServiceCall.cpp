/*
 * Records a trace entry as soon as a service is called, then fills in that same entry as
 * arguments, result and status become known. The setters return the object so that a trampoline
 * can chain them before Serve, which asks Fault and ends in Return. Unmodelled calls skip the
 * fault plan and end in a violation.
 */
#include "ServiceCall.h"

namespace hostfw {

ServiceCall::ServiceCall(Service Called, const void *ReturnAddress)
    : Sim_(Simulator::Active()), Called_(Called), Caller_(Sim_.ImageNameAt(ReturnAddress)) {
  TraceEntry E;
  E.Image = Caller_;
  E.Kind = TraceKind::Call;
  E.Service = Called;
  Entry_ = Sim_.Recorder().Record(std::move(E));
}

ServiceCall::ServiceCall(const std::string &What, const void *ReturnAddress)
    : ServiceCall(Service::Unmodelled, ReturnAddress) {
  // The constructor delegated to has already recorded the entry, so the name is added afterwards.
  Entry().Name = What;
}

ServiceCall &ServiceCall::Args(std::vector<uint64_t> Values) {
  Entry().Args = std::move(Values);
  return *this;
}

ServiceCall &ServiceCall::Guid(const EFI_GUID *Guid) {
  if (Guid != nullptr)
    Entry().Guid = *Guid;
  return *this;
}

ServiceCall &ServiceCall::Event(EFI_EVENT Event) {
  // The trace keeps the model's id, not the pointer; 0 prints as "not an event".
  Entry().Event = Sim_.Firmware().EventId(Event);
  return *this;
}

ServiceCall &ServiceCall::Handle(EFI_HANDLE Handle) {
  Entry().Handle = Sim_.Firmware().HandleId(Handle);
  return *this;
}

ServiceCall &ServiceCall::Text(std::string Value) {
  Entry().Text = std::move(Value);
  return *this;
}

ServiceCall &ServiceCall::Result(uint64_t Value) {
  Entry().Result = Value;
  return *this;
}

std::optional<EFI_STATUS> ServiceCall::Fault() {
  if (Caller_.empty() || !Info(Called_).FailsWith)
    return std::nullopt; // only the images' calls of failing services are failure points
  std::optional<EFI_STATUS> Failure = Sim_.Faults().Check(Called_);
  Entry().InjectableCall = Sim_.Faults().InjectableCalls();
  return Failure;
}

EFI_STATUS ServiceCall::Return(EFI_STATUS Status) {
  Entry().Status = Status;
  return Status;
}

EFI_STATUS UnmodelledCall(const std::string &Name, const void *ReturnAddress) {
  ServiceCall Call(Name, ReturnAddress);
  Call.Sim().Violation("call of a service or protocol member the simulator does not model: " + Name);
  return Call.Return(EFI_UNSUPPORTED);
}

} // namespace hostfw
