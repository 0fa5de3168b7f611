// The scenario script's grammar, which the harness application, the stand-in
// driver and the simulator's runner share: how a script falls into words, and
// how a word finds its command row and has its value read in the row's form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario_script/ScriptCommands.h"

namespace {

struct ExpectedWord {
  std::string Name;
  std::string Value;
  bool HasValue;
  bool TooLong;
};

std::vector<ExpectedWord> WordsOf(const std::string &Script) {
  std::vector<ExpectedWord> Words;
  const char *Cursor = Script.c_str();
  ScriptWord W{};
  while (NextScriptWord(Cursor, W))
    Words.push_back({W.Name, W.Value, W.HasValue, W.TooLong});
  return Words;
}

bool operator==(const ExpectedWord &A, const ExpectedWord &B) {
  return A.Name == B.Name && A.Value == B.Value && A.HasValue == B.HasValue && A.TooLong == B.TooLong;
}

void PrintTo(const ExpectedWord &W, std::ostream *Out) {
  *Out << "{" << W.Name << (W.HasValue ? "=" : "") << W.Value << (W.TooLong ? " too long" : "") << "}";
}

const std::string Longest(MaxScriptText - 1, 'n'); // fits with its end byte
const std::string OneTooMany(MaxScriptText, 'n');

struct SplitCase {
  const char *Name;
  std::string Script;
  std::vector<ExpectedWord> Words;
};

// Scenario: scripts with runs of spaces, values with '=', empty values and words at the length bound.
TEST(ScriptWords, Split_Cases) {
  const SplitCase Cases[] = {
      {"empty", "", {}},
      {"spaces only", "   ", {}},
      {"runs of spaces", "  setup=2.0   platform ", {{"setup", "2.0", true, false}, {"platform", "", false, false}}},
      {"a second '=' is the value's", "a=b=c", {{"a", "b=c", true, false}}},
      {"empty value", "area= area", {{"area", "", true, false}, {"area", "", false, false}}},
      {"no name", "=5", {{"", "5", true, false}}},
      {"longest name", Longest, {{Longest, "", false, false}}},
      {"name too long", OneTooMany + " x", {{Longest, "", false, true}, {"x", "", false, false}}},
      {"longest value", "s=" + Longest, {{"s", Longest, true, false}}},
      {"value too long", "s=" + OneTooMany, {{"s", Longest, true, true}}},
  };
  for (const SplitCase &C : Cases)
    EXPECT_EQ(WordsOf(C.Script), C.Words) << C.Name;
}

// Scenario: a word after a too-long one starts clean, without the earlier word's flags.
TEST(ScriptWords, Split_FlagsResetPerWord) {
  const std::string Script = "s=" + OneTooMany + " platform";
  const char *Cursor = Script.c_str();
  ScriptWord W{};
  ASSERT_TRUE(NextScriptWord(Cursor, W));
  ASSERT_TRUE(NextScriptWord(Cursor, W));
  EXPECT_STREQ(W.Name, "platform");
  EXPECT_STREQ(W.Value, "");
  EXPECT_FALSE(W.HasValue);
  EXPECT_FALSE(W.TooLong);
  EXPECT_FALSE(NextScriptWord(Cursor, W));
}

bool Never(const ScriptValue &, void *) { return false; }

constexpr const char *Kinds[] = {"pointer", "textin", "both", nullptr};
constexpr ScriptCommand Rows[] = {
    {"area", NumberUpTo(0xFF), Never},    // 0
    {"area", Bare(), Never},              // 1
    {"poll", BytesUpTo(3), Never},        // 2
    {"start", AnyText(), Never},          // 3
    {"kind", OneOf(Kinds), Never},        // 4
    {"platform", Bare(), Never},          // 5
    {"big", NumberUpTo(~0ull), Never},    // 6
    {"many", BytesUpTo(99), Never},       // 7: more than a value holds
};
constexpr ScriptCommandTable Table = CommandTable(Rows);
constexpr UINTN NoRow = ~UINTN{0};

struct ReadCase {
  const char *Word;
  ScriptVerdict Verdict;
  UINTN Row; // NoRow: the word names no row that fits
  UINT64 Number;
  std::vector<UINT8> Items;
  UINTN Choice;
};

// The word outlives the call: the value's text points into it.
ScriptWord ReadWord{};
ScriptVerdict Read(const std::string &Text, ScriptCall &Call) {
  const char *Cursor = Text.c_str();
  EXPECT_TRUE(NextScriptWord(Cursor, ReadWord)) << Text;
  return ReadScriptWord(Table, ReadWord, Call);
}

constexpr auto Ready = ScriptVerdict::Ready;
constexpr auto Malformed = ScriptVerdict::Malformed;
constexpr auto Unknown = ScriptVerdict::Unknown;

// Scenario: each form's values at and beyond its bounds, the bare and valued rows of one name, and unknown names.
TEST(ScriptCommands, Read_Cases) {
  const ReadCase Cases[] = {
      {"area", Ready, 1, 0, {}, 0},
      {"area=0x5A", Ready, 0, 0x5A, {}, 0},
      {"area=0X5a", Ready, 0, 0x5A, {}, 0},
      {"area=255", Ready, 0, 255, {}, 0},
      {"area=0xFF", Ready, 0, 0xFF, {}, 0},
      {"area=256", Malformed, 0, 0, {}, 0},
      {"area=0x100", Malformed, 0, 0, {}, 0},
      {"area=", Malformed, 0, 0, {}, 0},
      {"area=0x", Malformed, 0, 0, {}, 0},
      {"area=5a", Malformed, 0, 0, {}, 0},
      {"area=0xG", Malformed, 0, 0, {}, 0},
      {"area=1.2", Malformed, 0, 0, {}, 0},
      {"area=-1", Malformed, 0, 0, {}, 0},
      {"big=18446744073709551615", Ready, 6, ~0ull, {}, 0},
      {"big=18446744073709551616", Malformed, 6, 0, {}, 0},
      {"big=0xFFFFFFFFFFFFFFFF", Ready, 6, ~0ull, {}, 0},
      {"big=0x10000000000000000", Malformed, 6, 0, {}, 0},
      {"poll=1.1.0", Ready, 2, 0, {1, 1, 0}, 0},
      {"poll=7", Ready, 2, 0, {7}, 0},
      {"poll=0xFF.0", Ready, 2, 0, {0xFF, 0}, 0},
      {"poll=1.2.3.4", Malformed, 2, 0, {}, 0},
      {"poll=256", Malformed, 2, 0, {}, 0},
      {"poll=1..2", Malformed, 2, 0, {}, 0},
      {"poll=1.", Malformed, 2, 0, {}, 0},
      {"poll=.1", Malformed, 2, 0, {}, 0},
      {"poll=", Malformed, 2, 0, {}, 0},
      {"poll", Malformed, NoRow, 0, {}, 0},
      {"many=1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16", Ready, 7, 0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
      {"many=1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17", Malformed, 7, 0, {}, 0},
      {"start=EcPlatformDxe", Ready, 3, 0, {}, 0},
      {"start=", Malformed, 3, 0, {}, 0},
      {"start", Malformed, NoRow, 0, {}, 0},
      {"kind=pointer", Ready, 4, 0, {}, 0},
      {"kind=both", Ready, 4, 0, {}, 2},
      {"kind=bot", Malformed, 4, 0, {}, 0},
      {"kind=bothx", Malformed, 4, 0, {}, 0},
      {"kind=", Malformed, 4, 0, {}, 0},
      {"platform", Ready, 5, 0, {}, 0},
      {"platform=1", Malformed, NoRow, 0, {}, 0},
      {"platform=", Malformed, NoRow, 0, {}, 0},
      {"paltform", Unknown, NoRow, 0, {}, 0},
      {"platforms", Unknown, NoRow, 0, {}, 0},
      {"plat", Unknown, NoRow, 0, {}, 0},
      {"=5", Unknown, NoRow, 0, {}, 0},
  };
  for (const ReadCase &C : Cases) {
    ScriptCall Call{};
    ScriptVerdict Verdict = Read(C.Word, Call);
    EXPECT_EQ(Verdict, C.Verdict) << C.Word;
    EXPECT_EQ(Verdict == Malformed, Call.Problem != nullptr) << C.Word;
    if (C.Row == NoRow) {
      EXPECT_EQ(Call.Command, nullptr) << C.Word;
      continue;
    }
    EXPECT_EQ(Call.Command, &Rows[C.Row]) << C.Word;
    if (Verdict != Ready)
      continue;
    EXPECT_EQ(Call.Value.Number, C.Number) << C.Word;
    EXPECT_EQ(std::vector<UINT8>(Call.Value.Items, Call.Value.Items + Call.Value.ItemCount), C.Items) << C.Word;
    EXPECT_EQ(Call.Value.Choice, C.Choice) << C.Word;
  }
}

// Scenario: a Text value reaches the handler as written, and a cut one is malformed rather than run shortened.
TEST(ScriptCommands, Read_TextValue) {
  ScriptCall Call{};
  ASSERT_EQ(Read("start=BootHealthDxe", Call), Ready);
  EXPECT_STREQ(Call.Value.Text, "BootHealthDxe");
  ASSERT_EQ(Read("start=" + OneTooMany, Call), Malformed);
  EXPECT_STREQ(Call.Problem, "is too long");
}

int Runs;
bool CountRun(const ScriptValue &Value, void *Context) {
  *static_cast<UINT64 *>(Context) += Value.Number;
  ++Runs;
  return true;
}

// Scenario: the handler a row names gets the read value and the caller's context pointer.
TEST(ScriptCommands, Handler_GetsValueAndContext) {
  constexpr ScriptCommand Adding[] = {{"add", NumberUpTo(100), CountRun}};
  UINT64 Sum = 0;
  Runs = 0;
  const char *Cursor = "add=40 add=2";
  ScriptWord W{};
  while (NextScriptWord(Cursor, W)) {
    ScriptCall Call{};
    ASSERT_EQ(ReadScriptWord(CommandTable(Adding), W, Call), Ready);
    EXPECT_TRUE(Call.Command->Run(Call.Value, &Sum));
  }
  EXPECT_EQ(Sum, 42u);
  EXPECT_EQ(Runs, 2);
}

} // namespace
