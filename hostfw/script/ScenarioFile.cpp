/*
 * Turns the text of a scenario file into a machine description and a script. Comments are cut
 * first, then the words are taken in order: machine words change Out.Machine or a flag, and the
 * rest are joined by single spaces into Out.Script. The first script word closes the machine
 * section, so the still empty script serves as the parser's only state. Problems come back as
 * text, with Out left as far as it was filled.
 */
#include "ScenarioFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// The fake PCH's windows, as integration/ovmf/fakepch.py places them.
struct PchWindow {
  uint64_t Base;
  uint64_t Size;
};
// The first window is 2 MiB and ends at 0xE0200000, far short of PchModel's ConfigSize. Four bytes
// at 0xE01FFFFE would run past that end, so InAWindow refuses them.
constexpr PchWindow PchWindows[] = {{0xE0000000, 2 << 20}, {0xFD000000, 16 << 20}};
constexpr unsigned PresetWidths[] = {1, 2, 4};

// A number as the scenario script writes one: decimal, or hex after 0x.
bool ReadNumber(const std::string &Text, uint64_t &Out) {
  bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const std::string Digits = Hex ? Text.substr(2) : Text;
  // Checked by hand because strtoull would also take blanks, a sign or trailing text. A leading 0
  // does not mean octal: 010 is ten.
  if (Digits.empty() || Digits.find_first_not_of(Hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  // strtoull reports overflow only through errno and does not clear it on success, so an old error
  // must be wiped first.
  errno = 0;
  Out = std::strtoull(Digits.c_str(), nullptr, Hex ? 16 : 10);
  return errno == 0;
}

bool InAWindow(uint64_t Address, unsigned Bytes) {
  for (const PchWindow &W : PchWindows)
    if (Address >= W.Base && Address + Bytes <= W.Base + W.Size)
      return true;
  return false;
}

// The newline put back keeps the last word of one line apart from the first of the next.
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
    if (Word.rfind(PchPresetWord, 0) == 0) {
      if (!Out.Script.empty())
        return "machine word " + Word + " after the script has begun";
      PchPreset Preset{};
      if (std::string Problem = ReadPchPreset(Word.substr(std::strlen(PchPresetWord)), Preset); !Problem.empty())
        return Word + ": " + Problem;
      Out.Machine.PchRegisters.push_back(Preset);
      continue;
    }
    // A misspelt machine word is not caught here: it finds no row and becomes the first script
    // word, and any true machine word after it is then refused.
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

std::string ReadPchPreset(const std::string &Value, PchPreset &Out) {
  size_t Colon = Value.find(':'), Equals = Value.find('=');
  uint64_t Address = 0, Bytes = 0, Number = 0;
  // In 0xFDAE01A8:4=0x8000 the colon is at 10 and the equals sign at 12, leaving one character for
  // BYTES. The order test comes first, as the length would wrap if the signs were swapped.
  if (Colon == std::string::npos || Equals == std::string::npos || Equals < Colon ||
      !ReadNumber(Value.substr(0, Colon), Address) || !ReadNumber(Value.substr(Colon + 1, Equals - Colon - 1), Bytes) ||
      !ReadNumber(Value.substr(Equals + 1), Number))
    return "wants ADDRESS:BYTES=VALUE";
  bool Width = false;
  for (unsigned W : PresetWidths)
    Width = Width || Bytes == W;
  if (!Width)
    return "BYTES is 1, 2 or 4";
  if (!InAWindow(Address, static_cast<unsigned>(Bytes)))
    return "the address lies in no fake PCH window";
  // Needs the width test above, which keeps the shift to 32 at most. For one byte, 0x1FF shifted
  // by 8 leaves 1 and is refused.
  if (Number >> (8 * Bytes) != 0)
    return "the value does not fit its bytes";
  Out = {Address, static_cast<unsigned>(Bytes), static_cast<uint32_t>(Number)};
  return "";
}

} // namespace hostfw
