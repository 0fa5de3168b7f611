#include "BootHealthProbe.h"

#include "boot_health/BootHealth.h"

extern "C" const BootHealthProbeApi BootHealthProbe = {BindServices, PmTimerDelay, SaveRestoreSmiSources,
                                                       CountPciStorageDevices, &SmiSourceState};
