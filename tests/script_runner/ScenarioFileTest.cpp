// The scenario file's reader on the table of files that the real-firmware
// side's reader is given too (tests/scenario_files/cases.txt): a good file
// gives its machine and script, a bad one one line naming what is wrong.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostfw/script/ScenarioFile.h"

namespace {

constexpr const char *CaseStart = "=== ";
constexpr const char *Good = "ok";
constexpr const char *Bad = "refused ";

struct FileCase {
  std::string Name, Expected, Text;
};

std::string Trimmed(const std::string &S) {
  size_t First = S.find_first_not_of(' '), Last = S.find_last_not_of(' ');
  return First == std::string::npos ? "" : S.substr(First, Last - First + 1);
}

std::vector<std::string> Fields(const std::string &Line) {
  std::vector<std::string> Out;
  std::istringstream In(Line);
  for (std::string Field; std::getline(In, Field, '|');)
    Out.push_back(Trimmed(Field));
  return Out;
}

std::vector<FileCase> Cases() {
  std::ifstream In(SCENARIO_FILE_CASES);
  std::vector<FileCase> Out;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind(CaseStart, 0) == 0) {
      std::vector<std::string> F = Fields(Line.substr(std::strlen(CaseStart)));
      Out.push_back({F.at(0), Line.substr(Line.find('|') + 1), ""});
    } else if (!Out.empty()) {
      Out.back().Text += Line + "\n";
    }
  }
  return Out;
}

std::string PresetWord(const hostfw::PchPreset &P) {
  char Word[64];
  std::snprintf(Word, sizeof Word, "%s0x%llX:%u=0x%X", hostfw::PchPresetWord, static_cast<unsigned long long>(P.Address),
                P.Bytes, P.Value);
  return Word;
}

// Each field of the machine against the words the case names.
void ExpectMachine(const hostfw::ScenarioFile &File, const std::string &Words) {
  std::istringstream In(Words);
  std::set<std::string> Named;
  std::vector<std::string> Presets;
  for (std::string W; In >> W;) {
    if (W.rfind(hostfw::PchPresetWord, 0) == 0)
      Presets.push_back(W);
    else
      Named.insert(W);
  }
  EXPECT_EQ(File.Machine.EcPresent, Named.count("no-ec") == 0);
  EXPECT_EQ(File.Machine.Display, Named.count("display") == 1);
  EXPECT_EQ(File.Machine.Sata17Disk, Named.count("sata17-disk") == 1);
  EXPECT_EQ(File.TraceReads, Named.count("trace-reads") == 1);
  EXPECT_TRUE(File.Machine.Q35 && File.Machine.OvmfConsole && File.Machine.TestVolume) << "q35 under OVMF always";
  std::vector<std::string> Read;
  for (const hostfw::PchPreset &P : File.Machine.PchRegisters)
    Read.push_back(PresetWord(P));
  EXPECT_EQ(Read, Presets);
}

// Scenario: every file of the shared table: a good one read into its machine and script, a bad one refused naming the word.
TEST(ScenarioFile, SharedTable_MachineAndScriptOrOneLineNamingTheWord) {
  std::vector<FileCase> All = Cases();
  ASSERT_FALSE(All.empty()) << "no cases read from " << SCENARIO_FILE_CASES;
  for (const FileCase &C : All) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> F = Fields(C.Expected);
    hostfw::ScenarioFile File;
    std::string Problem = hostfw::ReadScenarioFile(C.Text, File);
    if (Problem.empty())
      Problem = hostfw::ScriptRunner::Check(File.Script);
    if (F.at(0).rfind(Bad, 0) == 0) {
      EXPECT_EQ(Problem, F.at(0).substr(std::strlen(Bad)));
      continue;
    }
    ASSERT_EQ(F.at(0).substr(0, std::strlen(Good)), Good);
    ASSERT_EQ(Problem, "");
    ExpectMachine(File, F.at(0).substr(std::strlen(Good)));
    EXPECT_EQ(File.Script, F.at(1));
  }
}

} // namespace
