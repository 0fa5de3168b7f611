// The simulator's reader of the scenario script: the words the harness
// application and the stand-in carry out in real firmware, carried out in a
// Simulator with its doubles, so that one scenario runs in both worlds.
//   platform acpi smm keyboard=both start=EcPlatformDxe key wait=6000
// Each word does what the harness's word does, in the same order and on the
// same handles (integration/firmware/harness/Scenario.cpp); what it reports
// there is the trace here. The words the simulator cannot carry out (the
// firmware's own ACPI tables, fw_cfg, the kernel) are refused by name
// before anything runs.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../Simulator.h"

namespace hostfw {

// What the machine gives beyond the script, as the real-firmware runner's
// machine options do.
struct ScriptMachine {
  // QEMU's q35 as OVMF runs on it: nothing decodes the PCH's addresses
  // (memory there reads 0) until fake-pch, no ACPI I/O block at 0x1800 (its
  // PM timer reads all ones), timers fire on a 10 ms tick. False: the
  // notebook as the simulator's hardware model has it.
  bool Q35 = true;
  bool EcPresent = true;
  bool Display = false;    // a display at PciRoot/Pci(0x2,0x0)
  bool Sata17Disk = false; // a disk at PciRoot/Pci(0x17,0x0)/Sata(0)
  // OVMF's console, there before the script: its keyboard, one handle with
  // both keyboard protocols, "firmware 1", whose key notifications run only
  // once watch-keyboards hands them to the script's key, as the harness does;
  // with a display, its graphics output on a handle with no device path.
  bool OvmfConsole = false;
  // The runner's test volume as OVMF sees it on q35's AHCI controller at
  // 00:1F.2: the disk, its FAT partition, and QEMU's default empty CD drive
  // (which QEMU leaves out when the machine has the disk at 00:17.0).
  bool TestVolume = false;
  // The fake PCH's registers before the boot, as the real-firmware runner
  // presets the shared memory behind its windows: with any, the PCH is that
  // memory (what is not preset reads 0); without, the simulator's LP PCH.
  std::vector<PchPreset> PchRegisters;
};

// The host image of each driver a start= word may name.
using ScriptImages = std::map<std::string, std::string>;

class ScriptRunner {
public:
  ScriptRunner(Simulator &Sim, ScriptImages Images, ScriptMachine Machine = {});
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner &) = delete;
  ScriptRunner &operator=(const ScriptRunner &) = delete;

  // "" when the script can run here, else one line naming the first word
  // that names no command, whose value does not fit, or that the simulator
  // does not carry out:
  //   unknown command paltform
  //   malformed word wait=5s: wants a number no larger than the command takes
  //   the simulator does not carry out linux
  static std::string Check(const std::string &Script);
  // Checks the script, then carries out its words in order: "" when every
  // step was done, else the line that names the step that could not be
  // (the script is refused whole, or stops there).
  std::string Run(const std::string &Script);

  struct World; // what the words build up, as ScriptRunner.cpp keeps it

private:
  std::unique_ptr<World> World_;
};

} // namespace hostfw
