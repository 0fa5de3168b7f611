#include "Machine.h"

#include <algorithm>
#include <cstdio>

#include "../Simulator.h"

namespace hostfw {

namespace {
uint32_t AllOnes(unsigned Width) { return Width >= 32 ? 0xFFFFFFFFu : ((1u << Width) - 1); }
} // namespace

Machine::Machine(Simulator &Sim, VirtualClock &Clock)
    : Acpi(Clock), Ec(Clock), Sim_(Sim), Clock_(Clock) {}

void Machine::AfterAccess(AccessMatch Match, std::function<void()> Action) {
  Actions_.push_back({std::move(Match), std::move(Action)});
}

void Machine::Complete(TraceKind Kind, uint64_t Address, unsigned Width, uint64_t Value, std::string Name,
                       const std::string &Image) {
  TraceEntry E;
  E.Time = Clock_.Now();
  E.Tpl = Sim_.Firmware().CurrentTpl();
  E.Image = Image;
  E.Kind = Kind;
  E.Name = std::move(Name);
  E.Address = Address;
  E.Width = Width;
  E.Value = Value;
  bool PmTimerRead = Kind == TraceKind::PortRead && Address == AcpiIoBlock::PmTimerPort;
  if (TracePmTimerReads_ || !PmTimerRead)
    Sim_.Trace().Add(E);
  // The action is taken out before it runs: it may add actions of its own.
  auto Matched = std::find_if(Actions_.begin(), Actions_.end(), [&](const SceneAction &A) { return A.Match(E); });
  if (Matched != Actions_.end()) {
    std::function<void()> Action = std::move(Matched->Action);
    Actions_.erase(Matched);
    Action();
  }
  Sim_.Firmware().InterruptPoint();
}

std::string Machine::PortName(uint16_t Port, bool Write) const {
  if (Kbc.Claims(Port))
    return Kbc.RegisterName(Port, Write);
  if (Ec.Claims(Port))
    return Ec.RegisterName(Port, Write);
  if (Acpi.Claims(Port))
    return Acpi.RegisterName(Port);
  return "unclaimed port";
}

uint32_t Machine::PortRead(uint16_t Port, unsigned Width, const std::string &Image) {
  Clock_.Advance(PortCost_);
  uint32_t Value = AllOnes(Width);
  if (Kbc.Claims(Port))
    Value = Kbc.Read(Port, Width);
  else if (Ec.Claims(Port))
    Value = Ec.Read(Port, Width);
  else if (Acpi.Claims(Port)) {
    if (Port == AcpiIoBlock::PmTimerPort)
      Clock_.Advance(Acpi.Timer.ReadCost());
    Value = Acpi.Read(Port, Width);
  }
  Value &= AllOnes(Width);
  ++PortAccesses_;
  Complete(TraceKind::PortRead, Port, Width, Value, PortName(Port, false), Image);
  return Value;
}

void Machine::PortWrite(uint16_t Port, unsigned Width, uint32_t Value, const std::string &Image) {
  Clock_.Advance(PortCost_);
  Value &= AllOnes(Width);
  if (Kbc.Claims(Port))
    Kbc.Write(Port, Width, Value);
  else if (Ec.Claims(Port))
    Ec.Write(Port, Width, Value);
  else if (Acpi.Claims(Port))
    Acpi.Write(Port, Width, Value);
  ++PortAccesses_;
  Complete(TraceKind::PortWrite, Port, Width, Value, PortName(Port, true), Image);
}

uint32_t Machine::MmioRead(uint64_t Address, unsigned Width, const std::string &Image) {
  Clock_.Advance(MmioCost_);
  uint32_t Value = Pch.Claims(Address) ? Pch.Read(Address, Width) : UnclaimedMemory_;
  Value &= AllOnes(Width);
  ++MmioAccesses_;
  Complete(TraceKind::MmioRead, Address, Width, Value,
           Pch.Claims(Address) ? Pch.RegisterName(Address) : "unclaimed memory", Image);
  return Value;
}

void Machine::MmioWrite(uint64_t Address, unsigned Width, uint32_t Value, const std::string &Image) {
  Clock_.Advance(MmioCost_);
  std::string Name = Pch.Claims(Address) ? Pch.RegisterName(Address) : "unclaimed memory";
  if (Pch.Claims(Address))
    Pch.Write(Address, Width, Value);
  ++MmioAccesses_;
  Complete(TraceKind::MmioWrite, Address, Width, Value, std::move(Name), Image);
}

} // namespace hostfw
