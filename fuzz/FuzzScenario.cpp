/*
 * Reports a broken run on stderr and aborts it, checks what a finished run left behind, and works
 * out the expected storage verdict from raw path bytes.
 */
#include "FuzzScenario.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

void Finding(const std::string &What, const hostfw::Simulator &Sim) {
  std::fprintf(stderr, "FINDING: %s\n", What.c_str());
  for (const std::string &V : Sim.Violations())
    std::fprintf(stderr, "  violation: %s\n", V.c_str());
  std::fprintf(stderr, "%s", Sim.Trace().ToString().c_str());
  std::abort();
}

void RequireClean(const hostfw::Simulator &Sim) {
  Require(Sim.Violations().empty(), "violations", Sim);
  // Finding never returns, so only the first entry gets reported.
  for (const std::string &D : Sim.DanglingReferences())
    Finding(D, Sim);
  for (const std::string &P : Sim.PoolOwnedByImages())
    Finding(P, Sim);
}

bool ReachesStorage(const uint8_t *Path) {
  constexpr uint8_t EndType = 0x7F;
  constexpr uint8_t HardwareType = 0x01;
  constexpr uint8_t PciSubType = 0x01;
  if (Path == nullptr)
    return false;
  for (const uint8_t *Node = Path;;) {
    // Low byte first: 0x2C, 0x01 gives 0x12C, a 300-byte step.
    unsigned Length = Node[2] | (Node[3] << 8);
    // Tested before stepping: a Length of 0 would leave Node in place and loop forever.
    if (Node[0] == EndType || Length < 4)
      return false;
    if (Node[0] == HardwareType && Node[1] == PciSubType) {
      // Function comes before device, so bytes 0x04, 0x1E match the second pair.
      uint8_t Function = Node[4];
      uint8_t Device = Node[5];
      return (Device == 0x17 && Function == 0x00) || (Device == 0x1E && Function == 0x04);
    }
    Node += Length;
  }
}

} // namespace fuzzing
