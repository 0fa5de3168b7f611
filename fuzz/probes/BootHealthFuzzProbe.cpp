/*
 * Exports the boot-health driver's two checks, behind the scenario binding, as one table.
 */
#include "FuzzProbes.h"
#include "ScenarioBinding.h"
#include "boot_health/BootHealth.h"

extern "C" const BootHealthFuzzProbeApi FuzzProbe = {BindScenario, CheckBootDevices, CountPciStorageDevices};
