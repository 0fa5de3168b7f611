// The fault table: for each hardware fault, one boot of both images, and
// what EcPlatformDxe's entry, BootHealthDxe's first report and its check
// (with the check's report) cost in accesses and virtual time, with what
// bounds them. Port accesses count the PM timer reads among them.
#include <cstdio>

#include "support/HardwareFaultScenes.h"

namespace {

using hardware_faults::Cost;

double Ms(hostfw::Nanoseconds T) { return static_cast<double>(T) / 1e6; }

std::string Accesses(const Cost &C) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%llu (%llu timer)", static_cast<unsigned long long>(C.PortAccesses + C.MmioAccesses),
                static_cast<unsigned long long>(C.PmTimerReads));
  return Text;
}

} // namespace

int main() {
  std::puts("Hardware faults: one boot each of EcPlatformDxe, then BootHealthDxe, run past its check");
  std::puts("(ACPI support, a display, no disk: reports 0 at the entry and 4 at the check; 1 us a port access)");
  std::puts("each part: its port and MMIO accesses (the PM timer reads among them) and its virtual time");
  std::puts("");
  std::printf("%-58s %-36s %-20s %12s  %-20s %12s  %-20s %12s\n", "fault", "bound", "EcPlatformDxe entry", "",
              "BootHealthDxe report 0", "", "check, report 4", "");
  int Failures = 0;
  for (const hardware_faults::Fault &F : hardware_faults::Faults()) {
    hardware_faults::FaultBoot B = hardware_faults::BootWith(F);
    std::printf("%-58s %-36s %-20s %9.3f ms  %-20s %9.3f ms  %-20s %9.3f ms\n", F.Name, F.Bound.c_str(),
                Accesses(B.EcPlatform).c_str(), Ms(B.EcPlatform.Time), Accesses(B.FirstReport).c_str(),
                Ms(B.FirstReport.Time), Accesses(B.Check).c_str(), Ms(B.Check.Time));
    for (const std::string &V : B.Violations) {
      std::fprintf(stderr, "  violation: %s\n", V.c_str());
      ++Failures;
    }
  }
  return Failures == 0 ? 0 : 1;
}
