// Fixture for the chipset support on its own: the probe module, loaded fresh
// for each test like an image, on first use.
#pragma once
#include "probes/ChipsetProbe.h"
#include "support/ProbeModule.h"
#include "support/SimulatorTest.h"

namespace testing_support {

class ChipsetProbeTest : public SimulatorTest {
protected:
  const ChipsetProbeApi &Probe() {
    if (Api == nullptr)
      Api = &LoadProbe<ChipsetProbeApi>(Sim, ChipsetProbePath, "ChipsetProbe");
    return *Api;
  }

private:
  const ChipsetProbeApi *Api = nullptr;
};

} // namespace testing_support
