#include "Machine.h"

#include <cstdio>

#include "../Simulator.h"

namespace hostfw {

namespace {
uint32_t AllOnes(unsigned Width) { return Width >= 32 ? 0xFFFFFFFFu : ((1u << Width) - 1); }
} // namespace

Machine::Machine(Simulator &Sim, VirtualClock &Clock)
    : Acpi(Clock), Ec(Clock), Sim_(Sim), Clock_(Clock) {}

void Machine::Record(TraceKind Kind, uint64_t Address, unsigned Width, uint64_t Value, std::string Name,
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
  Sim_.Trace().Add(std::move(E));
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
  Record(TraceKind::PortRead, Port, Width, Value, PortName(Port, false), Image);
  Sim_.Firmware().InterruptPoint();
  return Value;
}

void Machine::PortWrite(uint16_t Port, unsigned Width, uint32_t Value, const std::string &Image) {
  Clock_.Advance(PortCost_);
  Value &= AllOnes(Width);
  Record(TraceKind::PortWrite, Port, Width, Value, PortName(Port, true), Image);
  if (Kbc.Claims(Port))
    Kbc.Write(Port, Width, Value);
  else if (Ec.Claims(Port))
    Ec.Write(Port, Width, Value);
  else if (Acpi.Claims(Port))
    Acpi.Write(Port, Width, Value);
  Sim_.Firmware().InterruptPoint();
}

uint32_t Machine::MmioRead(uint64_t Address, unsigned Width, const std::string &Image) {
  Clock_.Advance(MmioCost_);
  uint32_t Value = Pch.Claims(Address) ? Pch.Read(Address, Width) : AllOnes(Width);
  Value &= AllOnes(Width);
  Record(TraceKind::MmioRead, Address, Width, Value,
         Pch.Claims(Address) ? Pch.RegisterName(Address) : "unclaimed memory", Image);
  Sim_.Firmware().InterruptPoint();
  return Value;
}

void Machine::MmioWrite(uint64_t Address, unsigned Width, uint32_t Value, const std::string &Image) {
  Clock_.Advance(MmioCost_);
  Record(TraceKind::MmioWrite, Address, Width, Value,
         Pch.Claims(Address) ? Pch.RegisterName(Address) : "unclaimed memory", Image);
  if (Pch.Claims(Address))
    Pch.Write(Address, Width, Value);
  Sim_.Firmware().InterruptPoint();
}

} // namespace hostfw
