#include "BootHealthProbe.h"

#include "ScenarioBinding.h"
#include "boot_health/BootHealth.h"

extern "C" const BootHealthProbeApi Probe = {BindScenario,           PmTimerDelay,     SaveRestoreSmiSources,
                                             CountPciStorageDevices, CheckBootDevices, &SmiSourceState};
