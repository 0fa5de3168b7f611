// The notebook's hardware as a bus of ports and memory-mapped registers.
// Every access costs virtual time, is traced, and is an interrupt point at
// which expired timers may preempt the code that made it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../SimContext.h"
#include "../VirtualClock.h"
#include "AcpiIoBlock.h"
#include "EcMailboxModel.h"
#include "Kbc8042.h"
#include "PchModel.h"

namespace hostfw {

class Machine {
public:
  // About what a port read across LPC/eSPI takes; MMIO to the PCH is faster.
  static constexpr Nanoseconds DefaultPortCost = 1000;
  static constexpr Nanoseconds DefaultMmioCost = 500;

  explicit Machine(const SimContext &Context);

  PchModel Pch;
  AcpiIoBlock Acpi;
  Kbc8042 Kbc;
  EcMailboxModel Ec;

  void SetPortAccessCost(Nanoseconds Cost) { PortCost_ = Cost; }
  void SetMmioAccessCost(Nanoseconds Cost) { MmioCost_ = Cost; }
  // What a memory read returns where nothing decodes the address: all ones
  // on the notebook, as from a bus that no device answers; 0 in QEMU's q35,
  // which has no PCH behind those addresses.
  void SetUnclaimedMemoryValue(uint32_t Value) { UnclaimedMemory_ = Value; }

  // A busy wait on a dead EC reads the PM timer millions of times: with
  // false those reads are counted (Acpi.Timer.Reads()) but not traced.
  void TracePmTimerReads(bool Traced) { TracePmTimerReads_ = Traced; }

  // Runs Action once, right after the first access that Match accepts and
  // before the access's interrupt point: another agent of the machine (an
  // SMI handler, another firmware module) acting between two accesses of
  // the driver.
  using AccessMatch = std::function<bool(const TraceEntry &)>;
  void AfterAccess(AccessMatch Match, std::function<void()> Action);

  uint64_t PortAccesses() const { return PortAccesses_; }
  uint64_t MmioAccesses() const { return MmioAccesses_; }

  // The bus, as the images' hardware access operations reach it.
  uint32_t PortRead(uint16_t Port, unsigned Width, const std::string &Image);
  void PortWrite(uint16_t Port, unsigned Width, uint32_t Value, const std::string &Image);
  uint32_t MmioRead(uint64_t Address, unsigned Width, const std::string &Image);
  void MmioWrite(uint64_t Address, unsigned Width, uint32_t Value, const std::string &Image);

private:
  struct Access {
    TraceKind Kind;
    uint64_t Address;
    unsigned Width;
  };
  // The device that claims Address in the access's space, if any.
  Device *Claimant(const Access &A) const;
  uint32_t Read(const Access &A, const std::string &Image);
  void Write(const Access &A, uint32_t Value, const std::string &Image);
  // Traces the access, runs the scene actions it triggers, then lets
  // expired timers preempt the code that made it.
  void Complete(const Access &A, uint64_t Value, std::string Name, const std::string &Image);

  struct SceneAction {
    AccessMatch Match;
    std::function<void()> Action;
  };

  SimContext Context_;
  std::vector<Device *> PortDevices_;
  std::vector<Device *> MemoryDevices_;
  Nanoseconds PortCost_ = DefaultPortCost;
  Nanoseconds MmioCost_ = DefaultMmioCost;
  uint32_t UnclaimedMemory_ = 0xFFFFFFFF;
  bool TracePmTimerReads_ = true;
  std::vector<SceneAction> Actions_;
  uint64_t PortAccesses_ = 0;
  uint64_t MmioAccesses_ = 0;
};

} // namespace hostfw
