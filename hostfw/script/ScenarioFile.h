// A scenario file: one scenario for both worlds, written once. Plain text,
// its machine words first, then the script; words part at spaces and line
// ends, and a # comments out the rest of its line:
//   # the check timer finds the display and the disk
//   display sata17-disk
//   start=BootHealthDxe wait=6000
// The machine is QEMU's q35 under OVMF, with its console keyboard and its
// test volume; the machine words say what it has beyond that. The
// real-firmware side reads the same words (integration/differential).
#pragma once
#include <string>

#include "ScriptRunner.h"

namespace hostfw {

struct ScenarioFile {
  ScriptMachine Machine;
  std::string Script;
  bool TraceReads = false; // the real-firmware side traces port reads too
};

// "" when Text is a scenario file, else one line naming the word that is
// wrong (a machine word after the script has begun, or no script at all).
// The script's own words are checked by ScriptRunner::Check.
std::string ReadScenarioFile(const std::string &Text, ScenarioFile &Out);

// The value of the machine word pch-register=ADDRESS:BYTES=VALUE (a
// register of the fake PCH preset before the boot, BYTES 1, 2 or 4, inside
// one of its windows): "" when Value is one, else what is wrong with it.
// run_script's --pch-register= takes the same value.
std::string ReadPchPreset(const std::string &Value, PchPreset &Out);
inline constexpr const char *PchPresetWord = "pch-register=";

} // namespace hostfw
