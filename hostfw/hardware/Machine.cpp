/*
 * Routes each port or memory access to the device that claims its address and accounts for it. The
 * four public accessors build an Access and share Read and Write, which advance the clock, ask the
 * claimant and count the access. Both end in Complete, which traces it, may run one scene action
 * and then offers the interrupt point.
 */
#include "Machine.h"

#include <algorithm>

namespace hostfw {

namespace {
// Shifting a 32-bit value by 32 is undefined, hence the separate case; a width of 8 gives 0xFF.
uint32_t AllOnes(unsigned Width) { return Width >= 32 ? 0xFFFFFFFFu : ((1u << Width) - 1); }
bool IsPort(TraceKind Kind) { return Kind == TraceKind::PortRead || Kind == TraceKind::PortWrite; }
} // namespace

Machine::Machine(const SimContext &Context)
    : Acpi(Context.Clock), Ec(Context.Clock), Context_(Context), PortDevices_{&Kbc, &Ec, &Acpi},
      MemoryDevices_{&Pch} {}

void Machine::AfterAccess(AccessMatch Match, std::function<void()> Action) {
  Actions_.push_back({std::move(Match), std::move(Action)});
}

Device *Machine::Claimant(const Access &A) const {
  const std::vector<Device *> &Devices = IsPort(A.Kind) ? PortDevices_ : MemoryDevices_;
  // The first claimant wins, so the order of the lists decides should two devices claim one
  // address.
  auto It = std::find_if(Devices.begin(), Devices.end(), [&](Device *D) { return D->Claims(A.Address); });
  return It == Devices.end() ? nullptr : *It;
}

uint32_t Machine::Read(const Access &A, const std::string &Image) {
  bool Port = IsPort(A.Kind);
  // Time moves before the device is read, so a device that looks at the clock answers as of the
  // end of the access.
  Context_.Clock.Advance(Port ? PortCost_ : MmioCost_);
  Device *D = Claimant(A);
  if (D != nullptr)
    Context_.Clock.Advance(D->ReadCost(A.Address));
  uint32_t Unclaimed = Port ? AllOnes(A.Width) : UnclaimedMemory_;
  // The value is fixed here, so a scene action or timer that runs in Complete cannot change what
  // this read returns.
  uint32_t Value = (D != nullptr ? D->Read(A.Address, A.Width) : Unclaimed) & AllOnes(A.Width);
  ++(Port ? PortAccesses_ : MmioAccesses_);
  Complete(A, Value, D != nullptr ? D->RegisterName(A.Address, false) : Port ? "unclaimed port" : "unclaimed memory",
           Image);
  return Value;
}

void Machine::Write(const Access &A, uint32_t Value, const std::string &Image) {
  bool Port = IsPort(A.Kind);
  Context_.Clock.Advance(Port ? PortCost_ : MmioCost_);
  Value &= AllOnes(A.Width);
  Device *D = Claimant(A);
  // Named before the write: a write may move the window that names it.
  std::string Name = D != nullptr ? D->RegisterName(A.Address, true) : Port ? "unclaimed port" : "unclaimed memory";
  if (D != nullptr)
    D->Write(A.Address, A.Width, Value);
  ++(Port ? PortAccesses_ : MmioAccesses_);
  Complete(A, Value, std::move(Name), Image);
}

void Machine::Complete(const Access &A, uint64_t Value, std::string Name, const std::string &Image) {
  TraceEntry E;
  E.Image = Image;
  E.Kind = A.Kind;
  E.Name = std::move(Name);
  E.Address = A.Address;
  E.Width = A.Width;
  E.Value = Value;
  bool PmTimerRead = A.Kind == TraceKind::PortRead && A.Address == AcpiIoBlock::PmTimerPort;
  // Stamped even when it is not recorded, because Match below sees the entry either way.
  Context_.Recorder.Stamp(E);
  if (TracePmTimerReads_ || !PmTimerRead)
    Context_.Recorder.Record(E);
  // The action is taken out before it runs: it may add actions of its own.
  auto Matched = std::find_if(Actions_.begin(), Actions_.end(), [&](const SceneAction &S) { return S.Match(E); });
  // At most one action runs per access, the earliest added that matches; erased first, it cannot
  // match again if it touches the bus itself.
  if (Matched != Actions_.end()) {
    std::function<void()> Action = std::move(Matched->Action);
    Actions_.erase(Matched);
    Action();
  }
  Context_.InterruptPoint();
}

// Kind keeps the port and memory spaces apart, so both can share one 64-bit Address.
uint32_t Machine::PortRead(uint16_t Port, unsigned Width, const std::string &Image) {
  return Read({TraceKind::PortRead, Port, Width}, Image);
}

void Machine::PortWrite(uint16_t Port, unsigned Width, uint32_t Value, const std::string &Image) {
  Write({TraceKind::PortWrite, Port, Width}, Value, Image);
}

uint32_t Machine::MmioRead(uint64_t Address, unsigned Width, const std::string &Image) {
  return Read({TraceKind::MmioRead, Address, Width}, Image);
}

void Machine::MmioWrite(uint64_t Address, unsigned Width, uint32_t Value, const std::string &Image) {
  Write({TraceKind::MmioWrite, Address, Width}, Value, Image);
}

} // namespace hostfw
