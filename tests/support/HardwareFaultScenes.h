// Boots with one hardware fault each: EcPlatformDxe, then BootHealthDxe,
// then the boot runs on past BootHealthDxe's check. The scene has an ACPI
// support service (the ECDT carries the GPE of the routing: 16), a display
// and no disk, so that the check reports code 4 after the entry's code 0.
// The fault suite asserts what each boot does; the fault table prints what
// each part of it cost, in accesses and virtual time.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostfw/Simulator.h"

namespace hardware_faults {

struct Cost {
  uint64_t PortAccesses = 0; // PM timer reads included
  uint64_t MmioAccesses = 0;
  uint64_t PmTimerReads = 0;
  hostfw::Nanoseconds Time = 0;
};

struct FaultBoot {
  EFI_STATUS EcPlatformEntry = EFI_SUCCESS;
  EFI_STATUS BootHealthEntry = EFI_SUCCESS;
  Cost EcPlatform;  // EcPlatformDxe's entry
  Cost FirstReport; // BootHealthDxe's entry: the report of code 0
  Cost Check;       // the check, five seconds on, with its report
  std::vector<std::pair<uint16_t, uint8_t>> EcBytes;  // port and value of each byte the EC took
  std::vector<uint8_t> Codes;                         // complete reports
  std::vector<std::pair<uint16_t, uint8_t>> KbcBytes; // the 8042's
  std::optional<uint8_t> GpeBit;                      // of the ECDT submitted
  uint64_t EcStatusReads = 0; // port 0x258
  uint64_t EcDataReads = 0;   // port 0x257
  uint64_t KbcStatusReads = 0;
  uint64_t LpcDeviceIdReads = 0; // by both images
  uint64_t PwrmBaseReads = 0;
  size_t Checks = 0; // display searches of the check timer
  std::vector<std::string> Violations;
};

struct Fault {
  const char *Id; // for test names
  const char *Name;
  std::string Bound; // what bounds it, for the table
  std::function<void(hostfw::Machine &)> Scene;
};

// The faults, the ready hardware first.
const std::vector<Fault> &Faults();
FaultBoot BootWith(const Fault &F);

} // namespace hardware_faults
