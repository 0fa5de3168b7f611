#include "EcPlatformProbe.h"

#include "ScenarioBinding.h"
#include "ec_platform/EcPlatform.h"

extern "C" const EcPlatformProbeApi Probe = {BindScenario, EcPlatformEntry};
