#include "ScenarioFile.h"

#include <sstream>

namespace hostfw {

namespace {

// The machine words, as integration/differential/scenario_file.py has them.
enum class MachineWord { NoEc, Display, Sata17Disk, TraceReads };
struct MachineWordRow {
  const char *Name;
  MachineWord Word;
};
constexpr MachineWordRow MachineWords[] = {
    {"no-ec", MachineWord::NoEc},
    {"display", MachineWord::Display},
    {"sata17-disk", MachineWord::Sata17Disk},
    {"trace-reads", MachineWord::TraceReads},
};

const MachineWordRow *MachineWordNamed(const std::string &Word) {
  for (const MachineWordRow &Row : MachineWords)
    if (Word == Row.Name)
      return &Row;
  return nullptr;
}

void Apply(MachineWord Word, ScenarioFile &Out) {
  switch (Word) {
  case MachineWord::NoEc: Out.Machine.EcPresent = false; break;
  case MachineWord::Display: Out.Machine.Display = true; break;
  case MachineWord::Sata17Disk: Out.Machine.Sata17Disk = true; break;
  case MachineWord::TraceReads: Out.TraceReads = true; break;
  }
}

std::string WithoutComments(const std::string &Text) {
  std::istringstream Lines(Text);
  std::string Kept;
  for (std::string Line; std::getline(Lines, Line);)
    Kept += Line.substr(0, Line.find('#')) + "\n";
  return Kept;
}

} // namespace

std::string ReadScenarioFile(const std::string &Text, ScenarioFile &Out) {
  Out = ScenarioFile{};
  Out.Machine.OvmfConsole = true;
  Out.Machine.TestVolume = true;
  std::istringstream Words(WithoutComments(Text));
  for (std::string Word; Words >> Word;) {
    const MachineWordRow *Row = MachineWordNamed(Word);
    if (Row != nullptr && !Out.Script.empty())
      return "machine word " + Word + " after the script has begun";
    if (Row != nullptr)
      Apply(Row->Word, Out);
    else
      Out.Script += (Out.Script.empty() ? "" : " ") + Word;
  }
  if (Out.Script.empty())
    return "no script after the machine words";
  return "";
}

} // namespace hostfw
