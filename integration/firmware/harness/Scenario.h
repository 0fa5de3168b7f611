// A scenario is a script that the runner hands to the harness: words
// separated by spaces, run in order, each "command" or "command=value" with
// list items separated by dots (QEMU option values do not take commas).
//   setup=2.0 poll=1.1.0 flags=1.2.0 area=0xFE platform acpi start=EcPlatformDxe area
#pragma once
#include "platform/UefiBase.h"

// False when a step could not be done (an unknown command, an image that
// did not load): the scenario then says nothing about the drivers.
bool RunScenario(EFI_HANDLE HarnessImage, const char *Script);
