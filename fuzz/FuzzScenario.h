// What the fuzz targets share: the probe modules (tests/probes), loaded
// once for the process and attached to each input's fresh simulator; device
// paths held as firmware holds them; the walk as the driver defines it, as
// an oracle; and the end of a run that broke a rule.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "hostfw/Simulator.h"
#include "support/ProbeModule.h"

namespace fuzzing {

using testing_support::ResidentProbe;

// A run that broke a rule is a finding: what broke, the violations and the
// trace go to stderr, and the run aborts, which libFuzzer records with its input.
[[noreturn]] void Finding(const std::string &What, const hostfw::Simulator &Sim);

inline void Require(bool Holds, const std::string &What, const hostfw::Simulator &Sim) {
  if (!Holds)
    Finding(What, Sim);
}

// No violation, nothing pointing into an unloaded image, no pool left with an image.
void RequireClean(const hostfw::Simulator &Sim);

// Device paths as firmware holds them: their bytes one after another, then
// zeros reaching further than any node's 16-bit Length can jump (a zero
// node has Length 0 and ends the walk). Every jump the walk makes then lands
// in memory that a real path would have behind it; ASan guards the end.
class PathArena {
public:
  static constexpr size_t Slack = 0x10000 + 8; // a Length's jump and a PCI node's bytes
  explicit PathArena(size_t Bytes) : Bytes_(new uint8_t[Bytes + Slack]()) {}
  uint8_t *At(size_t Offset) { return Bytes_.get() + Offset; }

private:
  std::unique_ptr<uint8_t[]> Bytes_;
};

// The walk as the driver defines it: the first PCI node decides, and it
// counts when it is the SATA (0x17/0) or the eMMC (0x1E/4) controller; an
// end node, or a node shorter than its 4-byte header, ends the walk without
// one. A null path has no PCI node.
bool ReachesStorage(const uint8_t *Path);

} // namespace fuzzing
