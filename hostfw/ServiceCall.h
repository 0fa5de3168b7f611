// The trampolines' side of a firmware call: what each modelled service or
// protocol member does before and after the model's work, for the EFIAPI
// functions of FirmwareTables.cpp and the doubles.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Services.h"
#include "Simulator.h"

// The address a trampoline returns to: in the image that called it. A macro,
// because only the trampoline's own frame knows it.
#define CALLER __builtin_return_address(0)

namespace hostfw {

// What a failing call of a service without outputs leaves: nothing to set.
struct NoOutputs {
  void operator()() const {}
};

// One call of a firmware service or protocol member by an image, from the
// trampoline's point of view: traces it with its arguments, asks the fault
// plan, records the result.
class ServiceCall {
public:
  ServiceCall(Service Called, const void *ReturnAddress);
  // A call outside the model, named by What.
  ServiceCall(const std::string &What, const void *ReturnAddress);

  // The call's arguments, as the service table's printer orders them.
  ServiceCall &Args(std::vector<uint64_t> Values);
  ServiceCall &Guid(const EFI_GUID *Guid);
  ServiceCall &Event(EFI_EVENT Event);
  ServiceCall &Handle(EFI_HANDLE Handle);
  ServiceCall &Text(std::string Value);
  ServiceCall &Result(uint64_t Value);

  EFI_STATUS Return(EFI_STATUS Status);
  const std::string &Caller() const { return Caller_; }
  Simulator &Sim() { return Sim_; }

  // The body of a trampoline: an injected failure returns its status at once,
  // after Failed has set the outputs the real service sets when it fails;
  // otherwise Work does the call and gives its status. Either is recorded.
  template <class WorkFn, class FailedFn = NoOutputs>
  EFI_STATUS Serve(WorkFn &&Work, FailedFn &&Failed = {}) {
    if (std::optional<EFI_STATUS> Failure = Fault()) {
      Failed();
      return Return(*Failure);
    }
    return Return(Work());
  }

private:
  // The injected failure for this call, if the fault plan has one; it fails
  // with the status the service table gives.
  std::optional<EFI_STATUS> Fault();
  // The entry is looked up at each use: calls made meanwhile grow the trace.
  TraceEntry &Entry() { return Sim_.Recorder().At(Entry_); }

  Simulator &Sim_;
  Service Called_;
  std::string Caller_;
  size_t Entry_;
};

// A pointer argument as the trace keeps it.
inline uint64_t Address(const void *Pointer) { return reinterpret_cast<uintptr_t>(Pointer); }

// A call of a service or protocol member that the simulator does not model:
// traced, and a violation that names it, instead of a jump through null.
EFI_STATUS UnmodelledCall(const std::string &Name, const void *ReturnAddress);

} // namespace hostfw
