// Runs a scenario script in the simulator, on a model of the machine of the
// real-firmware runs, and writes its trace as JSON lines:
//   run_script 'platform acpi smm keyboard=both start=EcPlatformDxe key' > trace.jsonl
//   run_script --display --sata17-disk 'start=BootHealthDxe wait=6000'
//   run_script --file my.scenario   (machine words, then the script: ScenarioFile.h)
// Options name what the machine has beyond the script: --notebook (the
// simulator's notebook hardware instead of QEMU's q35), --no-ec, --display,
// --sata17-disk, --pch-register=ADDRESS:BYTES=VALUE (a fake PCH register's
// preset, as the scenario file's machine word), --ovmf-console (OVMF's console keyboard and display),
// --test-volume (the block devices of the runner's FAT drive). A script that cannot run,
// or a step that cannot be done, is one line on stderr naming the word,
// exit status 2 or 1, and nothing on stdout.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>

#include "hostfw/script/ScenarioFile.h"
#include "hostfw/script/ScriptRunner.h"
#include "support/Images.h"

namespace {

constexpr int StepFailed = 1;
constexpr int Refused = 2;

int Usage(const std::string &Why) {
  std::fprintf(stderr,
               "run_script: %s (usage: run_script [--notebook] [--no-ec] [--display] [--sata17-disk] [--ovmf-console] "
               "[--test-volume] [--pch-register=ADDRESS:BYTES=VALUE ...] SCRIPT | --file SCENARIO)\n",
               Why.c_str());
  return Refused;
}

// False when Option names none of the machine's options.
bool SetOption(hostfw::ScriptMachine &Machine, const char *Option) {
  if (std::strcmp(Option, "--notebook") == 0)
    Machine.Q35 = false;
  else if (std::strcmp(Option, "--no-ec") == 0)
    Machine.EcPresent = false;
  else if (std::strcmp(Option, "--display") == 0)
    Machine.Display = true;
  else if (std::strcmp(Option, "--sata17-disk") == 0)
    Machine.Sata17Disk = true;
  else if (std::strcmp(Option, "--ovmf-console") == 0)
    Machine.OvmfConsole = true;
  else if (std::strcmp(Option, "--test-volume") == 0)
    Machine.TestVolume = true;
  else
    return false;
  return true;
}

constexpr const char *PchPresetOption = "--pch-register=";

// "" when Option (--pch-register=ADDRESS:BYTES=VALUE) is a good preset, else the line refusing it.
std::string AddPchPreset(hostfw::ScriptMachine &Machine, const std::string &Option) {
  hostfw::PchPreset Preset{};
  std::string Problem = hostfw::ReadPchPreset(Option.substr(std::strlen(PchPresetOption)), Preset);
  if (!Problem.empty())
    return Option + ": " + Problem;
  Machine.PchRegisters.push_back(Preset);
  return "";
}

// The machine and script of a scenario file; false, with one line on stderr, when
// the file cannot be read or is none.
bool ReadFile(const char *Path, hostfw::ScriptMachine &Machine, std::string &Script) {
  std::ifstream In(Path);
  if (!In) {
    std::fprintf(stderr, "run_script: %s: cannot be read\n", Path);
    return false;
  }
  std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  hostfw::ScenarioFile File;
  if (std::string Problem = hostfw::ReadScenarioFile(Text, File); !Problem.empty()) {
    std::fprintf(stderr, "run_script: %s: %s\n", Path, Problem.c_str());
    return false;
  }
  Machine = File.Machine;
  Script = File.Script;
  return true;
}

} // namespace

int main(int Argc, char **Argv) {
  hostfw::ScriptMachine Machine;
  std::string FileScript;
  const char *Script = nullptr;
  int Scripts = 0;
  int FirstOption = 1;
  if (Argc == 3 && std::strcmp(Argv[1], "--file") == 0) {
    if (!ReadFile(Argv[2], Machine, FileScript))
      return Refused;
    Script = FileScript.c_str();
    Scripts = 1;
    FirstOption = Argc; // the file says the whole machine
  }
  for (int I = FirstOption; I < Argc; ++I) {
    if (Argv[I][0] != '-') {
      Script = Argv[I];
      ++Scripts;
    } else if (std::strncmp(Argv[I], PchPresetOption, std::strlen(PchPresetOption)) == 0) {
      if (std::string Problem = AddPchPreset(Machine, Argv[I]); !Problem.empty())
        return Usage(Problem);
    } else if (!SetOption(Machine, Argv[I])) {
      return Usage(std::string("unknown option ") + Argv[I]);
    }
  }
  if (Scripts != 1)
    return Usage("one script wanted");
  if (std::string Problem = hostfw::ScriptRunner::Check(Script); !Problem.empty()) {
    std::fprintf(stderr, "run_script: %s\n", Problem.c_str());
    return Refused;
  }
  hostfw::Simulator Sim;
  Sim.Hardware().TracePmTimerReads(false); // a dead EC's waits read it a million times a second
  hostfw::ScriptRunner Runner(Sim, {{"EcPlatformDxe", EcPlatformImagePath}, {"BootHealthDxe", BootHealthImagePath}},
                              Machine);
  if (std::string Problem = Runner.Run(Script); !Problem.empty()) {
    std::fprintf(stderr, "run_script: %s\n", Problem.c_str());
    return StepFailed;
  }
  std::ostringstream Lines;
  Sim.Trace().DumpJsonLines(Lines);
  std::cout << Lines.str();
  return 0;
}
