// The one table of the harness's and the stand-in's report records.
//
// Each kind has a name (the first word of its line), its fields in the
// order a report gives their values (a field is a number unless it ends in
// ":s", a text), and a text for people: a format whose %-directives take the
// same values in the same order (%_ passes one over). The runner's record
// module (integration/ovmf/records.py) declares the same kinds and fields; a
// host test holds the two against each other.
//
// A spy's report names its caller as "<image>+0x<offset>", or
// "<image>+tail" for a tail call on an object the image owns.
#pragma once
#include "platform/UefiBase.h"

struct ReportKind {
  const char *Name;
  const char *Fields;
  const char *Human;
};

namespace Kinds {

// The run of the script.
constexpr ReportKind Start{"start", "", "START"};
constexpr ReportKind Scenario{"scenario", "script:s", "scenario %s"};
constexpr ReportKind Result{"result", "verdict:s", "RESULT %s"};
constexpr ReportKind Mark{"mark", "name:s", "mark %s"};
constexpr ReportKind Waited{"waited", "ms at-ms", "waited ms %llu at-ms %llu"};
constexpr ReportKind UnknownWord{"script.unknown", "name:s", "unknown command %s"};
constexpr ReportKind MalformedWord{"script.malformed", "name:s value:s problem:s", "malformed word %s=%s: %s"};
constexpr ReportKind StepFailed{"step.failed", "name:s value:s", "step %s=%s failed"};
constexpr ReportKind SignalInstall{"signal.install", "name:s at-ms", "signal %s install at-ms %llu"};
constexpr ReportKind SignalInstalled{"signal.installed", "name:s status", "signal %s installed status 0x%llx"};
constexpr ReportKind Setup{"setup", "size option-a option-b status",
                           "setup size %llu option-a 0x%02x option-b 0x%02x status 0x%llx"};

// The driver images: loaded and started by the harness, or dispatched.
constexpr ReportKind ImageEntryBegin{"image.entry-begin", "image:s", "image %s entry-begin"};
constexpr ReportKind ImageLoadFailed{"image.load-failed", "image:s load", "image %s load 0x%llx"};
constexpr ReportKind ImageDone{"image.done", "image:s load start entry-us",
                               "image %s load 0x%llx start 0x%llx entry-us %llu"};
constexpr ReportKind ImageDevicePath{"image.device-path", "image:s path:s", "image %s device-path %s"};
constexpr ReportKind ImageNotTakenOver{"image.not-taken-over", "image:s",
                                       "image %s entry not taken over: the core's image record is not as expected"};
constexpr ReportKind DispatchImage{"dispatch.image", "order file:s name:s", "dispatch image %llu file %s name %s"};
constexpr ReportKind DispatchWatch{"dispatch.watch", "status", "dispatch watch status 0x%llx"};

// The stand-in's parts of the script.
constexpr ReportKind StandInTooLong{"standin.too-long", "words parts",
                                    "standin script longer than %llu words or %llu parts"};
constexpr ReportKind StandInPart{"standin.part", "index after:s at-ms", "standin part %llu after %s at-ms %llu"};
constexpr ReportKind StandInLate{"standin.late", "image:s", "standin late: %s ran before the stand-in was ready"};
constexpr ReportKind StandInOutOfOrder{"standin.out-of-order", "image:s before:s",
                                       "standin %s started before %s, out of the script's order"};
constexpr ReportKind StandInReady{"standin.ready", "at-ms", "standin ready at-ms %llu"};
constexpr ReportKind StandInVariables{"standin.variables", "at-ms", "standin variables at-ms %llu"};
constexpr ReportKind StandInDone{"standin.done", "at-ms",
                                 "standin done, the boot goes on to the operating system at-ms %llu"};

// The boot service spy: the drivers' own firmware calls.
constexpr ReportKind AllocatePool{"AllocatePool", "type size pool status caller:s tpl",
                                  "bs AllocatePool type %llu size %llu pool#%llu status 0x%llx from %s tpl %llu"};
constexpr ReportKind FreePool{"FreePool", "pool status caller:s tpl",
                              "bs FreePool pool#%llu status 0x%llx from %s tpl %llu"};
constexpr ReportKind CreateEvent{"CreateEvent", "event type notify-tpl function:s context status caller:s tpl",
                                 "bs CreateEvent event#%llu type 0x%llx notify-tpl %llu function %s context 0x%llx "
                                 "status 0x%llx from %s tpl %llu"};
constexpr ReportKind SetTimer{"SetTimer", "event type trigger status caller:s tpl",
                              "bs SetTimer event#%llu type %llu trigger %llu status 0x%llx from %s tpl %llu"};
constexpr ReportKind CloseEvent{"CloseEvent", "event status caller:s tpl",
                                "bs CloseEvent event#%llu status 0x%llx from %s tpl %llu"};
constexpr ReportKind RegisterProtocolNotify{"RegisterProtocolNotify", "guid:s event status caller:s tpl",
                                            "bs RegisterProtocolNotify %s event#%llu status 0x%llx from %s tpl %llu"};
constexpr ReportKind LocateHandleBuffer{"LocateHandleBuffer", "type guid:s key written count pool status caller:s tpl",
                                        "bs LocateHandleBuffer type %llu %s key 0x%llx count %_%llu pool#%llu "
                                        "status 0x%llx from %s tpl %llu"};
constexpr ReportKind LocateProtocol{"LocateProtocol", "guid:s registration status caller:s tpl",
                                    "bs LocateProtocol %s registration 0x%llx status 0x%llx from %s tpl %llu"};
constexpr ReportKind GetVariable{"GetVariable", "name:s guid:s attributes:s size-in size-out status caller:s tpl",
                                 "bs GetVariable %s %s attributes %s size-in %llu size-out %llu status 0x%llx "
                                 "from %s tpl %llu"};
constexpr ReportKind HandleProtocol{"HandleProtocol", "guid:s status caller:s tpl",
                                    "bs HandleProtocol %s status 0x%llx from %s tpl %llu"};
constexpr ReportKind InstallProtocolInterface{"InstallProtocolInterface", "guid:s status caller:s tpl",
                                              "bs InstallProtocolInterface %s status 0x%llx from %s tpl %llu"};
// A driver's notify function called through the spy, then its return; a
// key notify function called by a keyboard double (it returns in the
// double's key.press-notify).
constexpr ReportKind Delivered{"delivered.event", "image:s event tpl", "a notify function of %s called"};
constexpr ReportKind DeliveredEnd{"delivered.event-end", "event", "the notify function returned"};
constexpr ReportKind DeliveredKey{"delivered.key", "image:s keyboard:s number tpl",
                                  "a key notify function of %s called"};
constexpr ReportKind SearchNotWritten{"spy.search-not-written", "",
                                      "spy answers LocateHandleBuffer without a buffer, nothing written"};
constexpr ReportKind SearchWritten{"spy.search-written", "count",
                                   "spy answers LocateHandleBuffer without a buffer, count %llu"};

// The fault plan, and what an image left when it is started afresh.
constexpr ReportKind FaultFailCall{"fault.fail", "call service:s status", "fault fail call %llu service %s status 0x%llx"};
constexpr ReportKind FaultCalls{"fault.calls", "calls failed", "fault calls %llu failed %llu"};
constexpr ReportKind SpyOutstanding{"spy.outstanding", "pool events notifications",
                                    "spy outstanding pool %llu events %llu notifications %llu"};
constexpr ReportKind SpyUninstalled{"spy.uninstalled", "guid:s status", "spy uninstalled %s status 0x%llx"};
constexpr ReportKind SpyLeftInstalled{"spy.left-installed", "untracked", "spy left installed %llu untracked"};

// The platform protocol doubles.
constexpr ReportKind PlatformInstalled{"platform.installed", "data control fill",
                                       "platform installed data 0x%llx control 0x%llx fill 0x%02x"};
constexpr ReportKind ControlSlot{"PlatformControl.slot", "slot", "call PlatformControl.slot %llu"};
constexpr ReportKind DataSlot{"PlatformData.slot", "slot", "call PlatformData.slot %llu"};
constexpr ReportKind Prepare{"PlatformControl.Prepare", "", "call PlatformControl.Prepare"};
constexpr ReportKind PollPendingNull{"PlatformControl.PollPending-null", "", "call PlatformControl.PollPending null"};
constexpr ReportKind PollPending{"PlatformControl.PollPending", "writes",
                                 "call PlatformControl.PollPending writes 0x%llx"};
constexpr ReportKind GetFlag{"PlatformControl.GetFlag", "flag:s returns",
                             "call PlatformControl.GetFlag%s returns 0x%llx"};
constexpr ReportKind SetOptionA{"PlatformControl.SetOptionA", "option", "call PlatformControl.SetOptionA 0x%llx"};
constexpr ReportKind SetOptionB{"PlatformControl.SetOptionB", "option", "call PlatformControl.SetOptionB 0x%llx"};
constexpr ReportKind GetPlatformDataArea{"PlatformData.GetPlatformDataArea", "",
                                         "call PlatformData.GetPlatformDataArea"};
constexpr ReportKind Area{"area", "11 12 13 8a b7 other-changed",
                          "area 11=%02x 12=%02x 13=%02x 8a=%02x b7=%02x other-changed %llu"};

// The ACPI support double and its bridge to the firmware's ACPI tables.
constexpr ReportKind AcpiInstall{"acpi.install", "instance", "acpi install instance %llu"};
constexpr ReportKind AcpiInstalled{"acpi.installed", "instance status", "acpi installed instance %llu status 0x%llx"};
constexpr ReportKind GetAcpiTable{"acpi.GetAcpiTable", "instance index", "acpi GetAcpiTable instance %llu index %llu"};
constexpr ReportKind SetAcpiTable{"acpi.SetAcpiTable",
                                  "instance buffer-checksum checksum-flag version handle-in handle-out action:s length "
                                  "tpl status",
                                  "acpi SetAcpiTable instance %llu buffer-checksum 0x%llx checksum-flag %llu version "
                                  "0x%llx handle-in 0x%llx handle-out 0x%llx %s length %llu tpl %llu status 0x%llx"};
constexpr ReportKind PublishTables{"acpi.PublishTables", "instance version",
                                   "acpi PublishTables instance %llu version 0x%llx"};
constexpr ReportKind AcpiTableBytes{"acpi-table", "handle offset bytes:s", "acpi-table 0x%llx at %llx%_"};
constexpr ReportKind AcpiCase{"acpi-case", "name:s status handle agrees:s",
                              "acpi-case %s status 0x%llx handle 0x%llx agrees %s"};
constexpr ReportKind BridgeInstall{"acpi-bridge.InstallAcpiTable", "length key status",
                                   "acpi-bridge InstallAcpiTable length %llu key 0x%llx status 0x%llx"};
constexpr ReportKind BridgeUninstall{"acpi-bridge.UninstallAcpiTable", "key status",
                                     "acpi-bridge UninstallAcpiTable key 0x%llx status 0x%llx"};
constexpr ReportKind InstalledNoRsdp{"acpi-installed.no-rsdp", "", "acpi-installed no-rsdp"};
constexpr ReportKind InstalledCount{"acpi-installed.count", "count", "acpi-installed count %llu"};
constexpr ReportKind InstalledTable{"acpi-installed", "index signature:s oem:s length sum-ok:s",
                                    "acpi-installed %llu %s oem %s length %llu sum-ok %s"};
constexpr ReportKind InstalledTableBytes{"acpi-installed-table", "index offset bytes:s",
                                         "acpi-installed-table %llu at %llx%_"};
constexpr ReportKind SsdtNoFile{"ssdt.no-file", "", "ssdt no-file"};
constexpr ReportKind SsdtInstall{"ssdt.install", "length key status",
                                 "ssdt install length %llu key 0x%llx status 0x%llx"};

// SMM Control2, the 8042, the keyboard doubles.
constexpr ReportKind SmmInstalled{"smm.installed", "status firmware-has-one:s",
                                  "smm installed status 0x%llx firmware-has-one %s"};
constexpr ReportKind SmmTrigger{"smm.Trigger", "command data periodic interval this:s tpl",
                                "smm Trigger command 0x%llx data 0x%llx periodic %llu interval %llu this %s tpl %llu"};
constexpr ReportKind SmmClear{"smm.Clear", "periodic", "smm Clear periodic %llu"};
constexpr ReportKind KbcPreset{"kbc.preset", "value outcome:s", "kbc preset 0x%02x %s"};
constexpr ReportKind KbcCommandByte{"kbc.command-byte", "value", "kbc command-byte 0x%02x"};
constexpr ReportKind KbcTimeout{"kbc.command-byte-timeout", "", "kbc command-byte timeout"};
constexpr ReportKind KeyboardInstalled{"keyboard.installed", "what:s double status",
                                       "keyboard installed %s on double %llu status 0x%llx"};
constexpr ReportKind SearchOrderDouble{"keyboard.search-double", "order double",
                                       "keyboard search-order %llu double %llu"};
constexpr ReportKind SearchOrderFirmware{"keyboard.search-firmware", "order firmware text-input-ex:s",
                                         "keyboard search-order %llu firmware %llu text-input-ex %s"};
constexpr ReportKind PointerUninstalled{"keyboard.pointer-uninstalled", "handle status",
                                        "keyboard uninstalled SimplePointer from firmware handle %llu status 0x%llx"};
constexpr ReportKind RegisterKeyNotify{"key.RegisterKeyNotify",
                                       "keyboard:s number scan unicode shift toggle function:s status tpl",
                                       "key RegisterKeyNotify on %s %llu scan 0x%llx unicode 0x%llx shift 0x%llx "
                                       "toggle 0x%llx function %s status 0x%llx tpl %llu"};
constexpr ReportKind UnregisterKeyNotify{"key.UnregisterKeyNotify", "keyboard:s number handle status tpl",
                                         "key UnregisterKeyNotify on %s %llu handle 0x%llx status 0x%llx tpl %llu"};
constexpr ReportKind KeyOutstanding{"key.outstanding", "registrations", "key outstanding %llu"};
constexpr ReportKind KeyPressBegin{"key.press-begin", "scan", "key press scan 0x%llx begin"};
constexpr ReportKind KeyPressNotify{"key.press-notify", "scan keyboard:s number returns",
                                    "key press scan 0x%llx notify %s %llu returns 0x%llx"};
constexpr ReportKind KeyPressNotified{"key.press-notified", "scan notified", "key press scan 0x%llx notified %llu"};

// The fake PCH and what the scenario does to it.
constexpr ReportKind FakePchTaken{"fakepch.taken", "window:s device function bar",
                                  "fakepch %s taken by 00:%02x.%llx bar 0x%llx"};
constexpr ReportKind FakePchInWindow{"fakepch.in-window", "window:s base",
                                     "fakepch %s taken by the configuration window at 0x%llx"};
constexpr ReportKind FakePchNoDevice{"fakepch.no-device", "window:s device id",
                                     "fakepch %s no shared-memory device at 00:%02x.0 (id 0x%llx)"};
constexpr ReportKind FakePchMapped{"fakepch.mapped", "window:s device bar base before marker:s",
                                   "fakepch %s device 00:%02x.0 bar 0x%llx -> 0x%llx before 0x%llx marker %s"};
constexpr ReportKind PadSmiOff{"meddle.pad-smi-off", "at-us group0 group0-now trap0 trap0-now trap1 trap1-now",
                               "meddle pad-smi-off at-us %llu group0 0x%llx -> 0x%llx trap0 0x%llx -> 0x%llx "
                               "trap1 0x%llx -> 0x%llx"};
constexpr ReportKind MeddleArmed{"meddle.armed", "status", "meddle armed status 0x%llx"};
constexpr ReportKind GpioCfgSet{"gpio-cfg.set", "value", "gpio-cfg set 0x%llx"};

// The Linux kernel the harness starts.
constexpr ReportKind LinuxLoad{"linux.load", "status", "linux load 0x%llx"};
constexpr ReportKind LinuxStart{"linux.start", "at-ms cmdline:s", "linux start at-ms %llu cmdline %s"};
constexpr ReportKind LinuxReturned{"linux.returned", "status", "linux returned 0x%llx"};

} // namespace Kinds
