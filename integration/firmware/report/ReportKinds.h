// The one table of the harness's and the stand-in's report records.
//
// Each kind has a name (the first word of its line), its fields in the
// order a report gives their values (a field is a number unless it ends in
// ":s", a text), and a short text for people, which may show the text
// values with %s, in order. The values themselves are in the typed part,
// which the runner shows with the fields' names; every byte of a report is
// a traced port write, so the text repeats none of them, and the kinds a
// soak reports hundreds of times have a word or two. The runner's record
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
constexpr ReportKind Start{"start", "", "the script starts"};
constexpr ReportKind Scenario{"scenario", "script:s", "the script"};
constexpr ReportKind Result{"result", "verdict:s", "the script's verdict: %s"};
constexpr ReportKind Mark{"mark", "name:s", "mark"};
constexpr ReportKind Waited{"waited", "ms at-ms", "waited"};
constexpr ReportKind UnknownWord{"script.unknown", "name:s", "no such command: %s"};
constexpr ReportKind MalformedWord{"script.malformed", "name:s value:s problem:s", "malformed word %s=%s: %s"};
constexpr ReportKind StepFailed{"step.failed", "name:s value:s", "step %s=%s failed"};
constexpr ReportKind SignalInstall{"signal.install", "name:s at-ms", "installing the %s signal"};
constexpr ReportKind SignalInstalled{"signal.installed", "name:s status", "%s signal installed"};
constexpr ReportKind Setup{"setup", "size option-a option-b status", "Setup variable written"};

// The driver images: loaded and started by the harness, or dispatched.
constexpr ReportKind ImageEntryBegin{"image.entry-begin", "image:s", "%s: entry begins"};
constexpr ReportKind ImageLoadFailed{"image.load-failed", "image:s load", "%s: LoadImage failed"};
constexpr ReportKind ImageDone{"image.done", "image:s load start entry-us", "%s: entry returned"};
constexpr ReportKind ImageDevicePath{"image.device-path", "image:s path:s", "%s's device path"};
constexpr ReportKind ImageNotTakenOver{"image.not-taken-over", "image:s",
                                       "%s: entry not taken over, the core's image record is not as expected"};
constexpr ReportKind DispatchImage{"dispatch.image", "order file:s name:s", "the DXE core loaded an image"};
constexpr ReportKind DispatchWatch{"dispatch.watch", "status", "watching the dispatch"};

// The stand-in's parts of the script.
constexpr ReportKind StandInTooLong{"standin.too-long", "words parts", "the script is too long for the stand-in"};
constexpr ReportKind StandInPart{"standin.part", "index after:s at-ms", "a part of the script"};
constexpr ReportKind StandInLate{"standin.late", "image:s", "%s ran before the stand-in was ready"};
constexpr ReportKind StandInOutOfOrder{"standin.out-of-order", "image:s before:s",
                                       "%s started before %s, out of the script's order"};
constexpr ReportKind StandInReady{"standin.ready", "at-ms", "the stand-in is ready"};
constexpr ReportKind StandInVariables{"standin.variables", "at-ms", "the variable write service is there"};
constexpr ReportKind StandInDone{"standin.done", "at-ms", "the boot goes on to the operating system"};

// The boot service spy: the drivers' own firmware calls.
constexpr ReportKind AllocatePool{"AllocatePool", "type size pool status caller:s tpl", "allocated"};
constexpr ReportKind FreePool{"FreePool", "pool status caller:s tpl", "freed"};
constexpr ReportKind CreateEvent{"CreateEvent", "event type notify-tpl function:s context status caller:s tpl",
                                 "event made"};
constexpr ReportKind SetTimer{"SetTimer", "event type trigger status caller:s tpl", "timer set"};
constexpr ReportKind CloseEvent{"CloseEvent", "event status caller:s tpl", "closed"};
constexpr ReportKind RegisterProtocolNotify{"RegisterProtocolNotify", "guid:s event status caller:s tpl", "watch"};
constexpr ReportKind LocateHandleBuffer{"LocateHandleBuffer", "type guid:s key written count pool status caller:s tpl",
                                        "search"};
constexpr ReportKind LocateProtocol{"LocateProtocol", "guid:s registration status caller:s tpl", "located"};
constexpr ReportKind GetVariable{"GetVariable", "name:s guid:s attributes:s size-in size-out status caller:s tpl",
                                 "variable read"};
constexpr ReportKind HandleProtocol{"HandleProtocol", "guid:s status caller:s tpl", "protocol asked of a handle"};
constexpr ReportKind InstallProtocolInterface{"InstallProtocolInterface", "guid:s status caller:s tpl",
                                              "protocol installed"};
// A driver's notify function called through the spy, then its return; a
// key notify function called by a keyboard double (it returns in the
// double's key.press-notify).
constexpr ReportKind Delivered{"delivered.event", "image:s event tpl", "notify"};
constexpr ReportKind DeliveredEnd{"delivered.event-end", "event", "notify done"};
constexpr ReportKind DeliveredKey{"delivered.key", "image:s keyboard:s number tpl", "key notify"};
constexpr ReportKind SearchNotWritten{"spy.search-not-written", "",
                                      "the spy answers a search with success and writes nothing"};
constexpr ReportKind SearchWritten{"spy.search-written", "count",
                                   "the spy answers a search with success and no handle array"};

// The fault plan, and what an image left when it is started afresh.
constexpr ReportKind FaultFailCall{"fault.fail", "call service:s status", "the fault plan fails a call"};
constexpr ReportKind FaultCalls{"fault.calls", "calls failed", "the fault plan's count"};
constexpr ReportKind SpyOutstanding{"spy.outstanding", "pool events notifications", "what the image still holds"};
constexpr ReportKind SpyUninstalled{"spy.uninstalled", "guid:s status", "the harness's %s protocol uninstalled"};
constexpr ReportKind SpyLeftInstalled{"spy.left-installed", "untracked", "harness protocols left installed"};

// The platform protocol doubles.
constexpr ReportKind PlatformInstalled{"platform.installed", "data control fill", "platform protocols installed"};
constexpr ReportKind ControlSlot{"PlatformControl.slot", "slot", "a member the driver must not call"};
constexpr ReportKind DataSlot{"PlatformData.slot", "slot", "a member the driver must not call"};
constexpr ReportKind Prepare{"PlatformControl.Prepare", "", "prepare"};
constexpr ReportKind PollPendingNull{"PlatformControl.PollPending-null", "", "poll with no pointer"};
constexpr ReportKind PollPending{"PlatformControl.PollPending", "writes", "poll"};
constexpr ReportKind GetFlag{"PlatformControl.GetFlag", "flag:s returns", "flag"};
constexpr ReportKind SetOptionA{"PlatformControl.SetOptionA", "option", "option A set"};
constexpr ReportKind SetOptionB{"PlatformControl.SetOptionB", "option", "option B set"};
constexpr ReportKind GetPlatformDataArea{"PlatformData.GetPlatformDataArea", "", "data area"};
constexpr ReportKind Area{"area", "11 12 13 8a b7 other-changed", "the platform data area"};

// The ACPI support double and its bridge to the firmware's ACPI tables.
constexpr ReportKind AcpiInstall{"acpi.install", "instance", "installing ACPI support"};
constexpr ReportKind AcpiInstalled{"acpi.installed", "instance status", "ACPI support installed"};
constexpr ReportKind GetAcpiTable{"acpi.GetAcpiTable", "instance index", "table asked for"};
constexpr ReportKind SetAcpiTable{"acpi.SetAcpiTable",
                                  "instance buffer-checksum checksum-flag version handle-in handle-out action:s length "
                                  "tpl status",
                                  "table submitted"};
constexpr ReportKind PublishTables{"acpi.PublishTables", "instance version", "tables published"};
constexpr ReportKind AcpiTableBytes{"acpi-table", "handle offset bytes:s", "table bytes"};
constexpr ReportKind AcpiCase{"acpi-case", "name:s status handle agrees:s", "a case of the shared rules"};
constexpr ReportKind BridgeInstall{"acpi-bridge.InstallAcpiTable", "length key status",
                                   "table installed in the firmware"};
constexpr ReportKind BridgeUninstall{"acpi-bridge.UninstallAcpiTable", "key status",
                                     "table uninstalled from the firmware"};
constexpr ReportKind InstalledNoRsdp{"acpi-installed.no-rsdp", "", "no RSDP found"};
constexpr ReportKind InstalledCount{"acpi-installed.count", "count", "tables the XSDT lists"};
constexpr ReportKind InstalledTable{"acpi-installed", "index signature:s oem:s length sum-ok:s",
                                    "a table the XSDT lists"};
constexpr ReportKind InstalledTableBytes{"acpi-installed-table", "index offset bytes:s", "table bytes"};
constexpr ReportKind SsdtNoFile{"ssdt.no-file", "", "no SSDT file"};
constexpr ReportKind SsdtInstall{"ssdt.install", "length key status", "our SSDT installed"};

// SMM Control2, the 8042, the keyboard doubles.
constexpr ReportKind SmmInstalled{"smm.installed", "status firmware-has-one:s", "SMM Control2 double installed"};
constexpr ReportKind SmmTrigger{"smm.Trigger", "command data periodic interval this:s tpl", "SMI"};
constexpr ReportKind SmmClear{"smm.Clear", "periodic", "SMI cleared"};
constexpr ReportKind KbcPreset{"kbc.preset", "value outcome:s", "8042 command byte preset"};
constexpr ReportKind KbcCommandByte{"kbc.command-byte", "value", "8042 command byte read back"};
constexpr ReportKind KbcTimeout{"kbc.command-byte-timeout", "", "the 8042 did not answer"};
// OVMF's PS/2 keyboard driver, stopped so that only the driver under test touches the 8042.
constexpr ReportKind Ps2KeyboardDisconnected{"ps2-keyboard.disconnected", "count status",
                                             "OVMF's PS/2 keyboard disconnected"};
constexpr ReportKind Ps2KeyboardNone{"ps2-keyboard.none", "", "no PS/2 keyboard to disconnect"};
constexpr ReportKind KeyboardInstalled{"keyboard.installed", "what:s double status", "keyboard protocol installed"};
constexpr ReportKind SearchOrderDouble{"keyboard.search-double", "order double",
                                       "a double in the firmware's handle order"};
constexpr ReportKind SearchOrderFirmware{"keyboard.search-firmware", "order firmware text-input-ex:s",
                                         "a firmware handle in the firmware's handle order"};
constexpr ReportKind PointerUninstalled{"keyboard.pointer-uninstalled", "handle status", "simple pointer uninstalled"};
constexpr ReportKind RegisterKeyNotify{
    "key.RegisterKeyNotify", "keyboard:s number scan unicode shift toggle function:s status tpl", "key registered"};
constexpr ReportKind UnregisterKeyNotify{"key.UnregisterKeyNotify", "keyboard:s number handle status tpl",
                                         "key unregistered"};
constexpr ReportKind KeyOutstanding{"key.outstanding", "registrations", "key registrations left"};
constexpr ReportKind KeyPressBegin{"key.press-begin", "scan", "key"};
constexpr ReportKind KeyPressNotify{"key.press-notify", "scan keyboard:s number returns", "notified"};
constexpr ReportKind KeyPressNotified{"key.press-notified", "scan notified", "key done"};

// The fake PCH and what the scenario does to it.
constexpr ReportKind FakePchTaken{"fakepch.taken", "window:s device function bar", "the fake PCH's window is taken"};
constexpr ReportKind FakePchInWindow{"fakepch.in-window", "window:s base",
                                     "the fake PCH's window lies in the configuration window"};
constexpr ReportKind FakePchNoDevice{"fakepch.no-device", "window:s device id",
                                     "no shared-memory device for the fake PCH"};
constexpr ReportKind FakePchMapped{"fakepch.mapped", "window:s device bar base before marker:s",
                                   "fake PCH window mapped"};
constexpr ReportKind PadSmiOff{"meddle.pad-smi-off", "at-us group0 group0-now trap0 trap0-now trap1 trap1-now",
                               "SMI sources changed during the report"};
constexpr ReportKind MeddleArmed{"meddle.armed", "status", "meddler armed"};
constexpr ReportKind GpioCfgSet{"gpio-cfg.set", "value", "GPIO_CFG set"};

// The Linux kernel the harness starts.
constexpr ReportKind LinuxLoad{"linux.load", "status", "the kernel did not load"};
constexpr ReportKind LinuxStart{"linux.start", "at-ms cmdline:s", "starting the kernel"};
constexpr ReportKind LinuxReturned{"linux.returned", "status", "the kernel returned"};

} // namespace Kinds
