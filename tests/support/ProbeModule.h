// Loading a probe module (tests/probes) into a scenario: fresh, like an
// image, for a test; or loaded once for the process and attached to each
// fresh simulator, for a fuzz target, whose instrumented module must stay.
// A probe whose table begins with BindScenario is bound to the scenario's
// system table.
#pragma once
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "hostfw/Simulator.h"
#include "probes/Probe.h"

inline constexpr const char *ChipsetProbePath = CHIPSET_PROBE_MODULE;
inline constexpr const char *BootHealthProbePath = BOOT_HEALTH_PROBE_MODULE;
inline constexpr const char *EcPlatformProbePath = EC_PLATFORM_PROBE_MODULE;

namespace testing_support {

template <class Api> const Api &BindProbe(hostfw::Simulator &Sim, hostfw::Image &Module) {
  const auto *Probe = static_cast<const Api *>(Module.Symbol(ProbeSymbol));
  if constexpr (requires { Probe->BindScenario; })
    Probe->BindScenario(Module.Handle(), Sim.Firmware().SystemTable());
  return *Probe;
}

template <class Api> const Api &LoadProbe(hostfw::Simulator &Sim, const char *Path, const char *Name) {
  return BindProbe<Api>(Sim, Sim.LoadImage(Path, Name));
}

template <class Api> class ResidentProbe {
public:
  ResidentProbe(const char *Path, const char *Name) : Path_(Path), Name_(Name) {}

  // Before the first scenario (a fuzz target's LLVMFuzzerInitialize, so
  // that the module's coverage counters are known before the first input).
  void Load() {
    if (dlopen(Path_, RTLD_NOW | RTLD_LOCAL) == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", Path_, dlerror());
      std::abort();
    }
  }

  const Api &Attach(hostfw::Simulator &Sim) const {
    return BindProbe<Api>(Sim, Sim.AttachResidentModule(Path_, Name_));
  }

private:
  const char *Path_;
  const char *Name_;
};

} // namespace testing_support
