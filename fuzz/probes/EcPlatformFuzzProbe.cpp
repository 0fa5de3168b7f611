/*
 * Exports a table whose second entry fills both protocol globals before running the flags pass, so
 * the pass works on the bound input's interfaces.
 */
#include "FuzzProbes.h"
#include "ScenarioBinding.h"
#include "ec_platform/EcPlatform.h"

namespace {
void LocateAndSync() {
  PlatformData = static_cast<PLATFORM_DATA_PROTOCOL *>(LocateInterface(PlatformDataProtocolGuid));
  PlatformControl = static_cast<PLATFORM_CONTROL_PROTOCOL *>(LocateInterface(PlatformControlProtocolGuid));
  SyncSetupAndControllerFlags();
}
} // namespace

extern "C" const EcPlatformFuzzProbeApi FuzzProbe = {BindScenario, LocateAndSync};
