// A scenario is a script that the runner hands to the harness: words
// separated by spaces, run in order, each "command" or "command=value" with
// list items separated by dots (QEMU option values do not take commas).
//   setup=2.0 poll=1.1.0 flags=1.2.0 area=0xFE platform acpi start=EcPlatformDxe area
// The words and the forms of their values are declared once, for every
// world that reads a script, in scenario_script/ScenarioWords.h; Scenario.cpp
// binds the harness's handlers to them.
#pragma once
#include "PlatformDoubles.h"
#include "scenario_script/ScriptWords.h"

// What the words build up from one to the next.
struct Scenario {
  EFI_HANDLE HarnessImage; // the image whose volume start= loads from
  UINTN SetupSize;         // of the Setup variable the next setup= writes
  PlatformScene Platform;  // what the platform doubles answer once installed
};

void BeginScenario(Scenario &S, EFI_HANDLE HarnessImage);
// False, with one line naming the first word that names no command or whose
// value does not fit it, when the script cannot run as written:
//   unknown command paltform
//   malformed word wait=5s: wants a number no larger than the command takes
bool CheckScenario(const char *Script);
// Carries out one word of a checked script; false, reported as
// "step start=Missing failed", when the step could not be done.
bool RunScenarioWord(Scenario &S, const ScriptWord &Word);
// Checks the script, then runs its words in order. False when a step could
// not be done (an image that did not load): the scenario then says nothing
// about the drivers.
bool RunScenario(EFI_HANDLE HarnessImage, const char *Script);
