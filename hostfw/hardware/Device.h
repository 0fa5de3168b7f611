// A device of the machine's bus as the machine reaches it: it claims ports
// or physical addresses, answers reads and takes writes, and names its
// registers for the trace.
#pragma once
#include <cstdint>
#include <string>

#include "../VirtualClock.h"

namespace hostfw {

class Device {
public:
  virtual ~Device() = default;
  virtual bool Claims(uint64_t Address) const = 0;
  virtual uint32_t Read(uint64_t Address, unsigned Width) = 0;
  virtual void Write(uint64_t Address, unsigned Width, uint32_t Value) = 0;
  virtual std::string RegisterName(uint64_t Address, bool Write) const = 0;
  // Virtual time a read takes beyond the bus's own cost.
  virtual Nanoseconds ReadCost(uint64_t) const { return 0; }
};

} // namespace hostfw
