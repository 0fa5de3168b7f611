// Watches the firmware services that the drivers call. The harness puts its
// own functions into the boot and runtime services tables, each of which
// reports a call that comes from a driver image and hands every call on to
// the firmware's function unchanged:
//   bs <Service> <arguments...> status <status> from <Image>+<offset> tpl <level>
// ("from <Image>+tail" for a tail call on an event or pool the image owns).
// A call that the fault plan (FaultPlan.h) fails is not handed on.
// Events are named by the order in which drivers created them (event#1...),
// pool (allocations and handle buffers) by the order it was handed out (pool#1...).
#pragma once
#include "double_rules/SearchWithoutBufferRule.h"

void InstallServiceSpy();
// Its two halves, for a driver that runs before the variable service: the
// runtime half hooks GetVariable, once the firmware has put it in place.
void InstallBootServiceSpy();
void InstallRuntimeServiceSpy();
// Puts the firmware's functions back: before an operating system starts,
// whose runtime calls must not land in the harness's freed code.
void RemoveServiceSpy();

// spy outstanding pool <blocks> events <open> notifications <on open events>
// of the drivers' pool, events and protocol notifications.
void ReportOutstanding();
// Closes the drivers' open events, frees their pool and uninstalls every
// protocol interface the harness installed, latest first: what a fresh
// instance of a driver must not meet.
void UndoDriversAndHarness();

// The spy answers a driver's next LocateHandleBuffer itself, with success
// and no handle array in one of the forms of the shared rule. One search
// only; the next goes to the firmware.
void AnswerNextHandleSearch(SearchWithoutBuffer Form);
