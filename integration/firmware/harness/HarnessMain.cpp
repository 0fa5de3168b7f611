// The integration harness: a UEFI application that OVMF starts from the test
// volume. It plays the notebook firmware's other modules for the drivers,
// runs the scenario the runner asked for, and reports what it saw in typed
// records (integration/firmware/report/), the last its verdict, PASS or FAIL.
// PASS says that every step of the scenario could be carried out; whether
// the drivers did the right thing is judged by the runner from the reports.
#include "Clock.h"
#include "DebugPort.h"
#include "FwCfg.h"
#include "ImageLoader.h"
#include "Scenario.h"
#include "ServiceSpy.h"
#include "platform/ServiceBinding.h"

// Room for the soak's scripts: hundreds of rounds of words in one boot.
constexpr UINTN MaxScript = 8192;

extern "C" EFI_STATUS EFIAPI HarnessEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  BindServices(ImageHandle, SystemTable);
  StartClock();
  static char Script[MaxScript];
  if (!ReadFwCfgFile("opt/harness/scenario", Script, MaxScript)) {
    // Started by hand, without a scenario: the first boot of the main job.
    const char Default[] = "platform acpi smm start=EcPlatformDxe area";
    for (UINTN I = 0; I < sizeof Default; ++I)
      Script[I] = Default[I];
  }
  Report<Kinds::Start>();
  Report<Kinds::Scenario>(Script);
  // The firmware's own console must not wait for a key or time out the boot.
  BootServices->SetWatchdogTimer(0, 0, 0, nullptr);
  RecordHarnessImage(ImageHandle);
  InstallServiceSpy();
  bool Passed = RunScenario(ImageHandle, Script);
  Report<Kinds::Result>(Passed ? "PASS" : "FAIL");
  ExitVm(Passed ? 0 : 1);
}
