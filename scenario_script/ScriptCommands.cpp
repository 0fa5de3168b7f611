/*
 * Checks one script word against a command table and turns its value into typed data.
 * ReadScriptWord picks the row by name and by whether a value was written, then ReadValue hands
 * the text to the reader for the row's form. The readers return null for success and otherwise the
 * message that ends up in Call.Problem.
 */
#include "ScriptCommands.h"

namespace {

constexpr UINT64 Largest64 = ~0ull;

UINT32 DigitValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  // Above both bases, so the test against Base refuses any other character.
  return 99;
}

// "31", "0x1F" up to the end or a dot; null when it is not such a number
// or is above Largest, else where it ended.
const char *ReadNumber(const char *Text, UINT64 Largest, UINT64 &Number) {
  UINT32 Base = 10;
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Text += 2;
  }
  Number = 0;
  // Set after the prefix, so a bare "0x" counts as having no digits and is refused.
  const char *Digits = Text;
  for (; *Text != 0 && *Text != '.'; ++Text) {
    UINT32 Digit = DigitValue(*Text);
    // Tests before multiplying, so Number cannot wrap: in base 10, 1844674407370955161 still takes
    // a 5 but not a 6.
    if (Digit >= Base || Number > (Largest64 - Digit) / Base)
      return nullptr;
    Number = Number * Base + Digit;
  }
  return Text != Digits && Number <= Largest ? Text : nullptr;
}

const char *ReadNumberValue(const char *Text, const ScriptArgument &Argument, ScriptValue &Value) {
  const char *End = ReadNumber(Text, Argument.Largest, Value.Number);
  // ReadNumber also stops at a dot, so "3.4" is refused here.
  return End != nullptr && *End == 0 ? nullptr : "wants a number no larger than the command takes";
}

const char *ReadBytes(const char *Text, const ScriptArgument &Argument, ScriptValue &Value) {
  Value.ItemCount = 0;
  for (;;) {
    // Checked before each item is stored, which keeps ItemCount within Items whatever MostItems
    // says.
    if (Value.ItemCount == Argument.MostItems || Value.ItemCount == MaxScriptItems)
      return "has more items than the command takes";
    UINT64 Item = 0;
    Text = ReadNumber(Text, Argument.Largest, Item);
    if (Text == nullptr)
      return "wants dot-separated numbers of a byte";
    Value.Items[Value.ItemCount++] = static_cast<UINT8>(Item);
    if (*Text == 0)
      return nullptr;
    // After a trailing dot, as in "1.", the next round finds no digits and fails.
    ++Text; // the dot
  }
}

const char *ReadChoice(const char *Text, const ScriptArgument &Argument, ScriptValue &Value) {
  // Choice ends as the index of the match, so the order of the list, closed by a null, carries
  // meaning.
  for (Value.Choice = 0; Argument.Choices[Value.Choice] != nullptr; ++Value.Choice)
    if (SameText(Text, Argument.Choices[Value.Choice]))
      return nullptr;
  return "is none of the command's choices";
}

// Null when Text fits the form, else what is wrong.
const char *ReadValue(const char *Text, const ScriptArgument &Argument, ScriptValue &Value) {
  switch (Argument.Form) {
  case ScriptForm::Bare:
    return nullptr;
  case ScriptForm::Number:
    return ReadNumberValue(Text, Argument, Value);
  case ScriptForm::Bytes:
    return ReadBytes(Text, Argument, Value);
  case ScriptForm::Text:
    return Text[0] != 0 ? nullptr : "is empty";
  case ScriptForm::Choice:
    return ReadChoice(Text, Argument, Value);
  }
  return "has a form the table does not know";
}

} // namespace

ScriptVerdict ReadScriptWord(const ScriptCommandTable &Table, const ScriptWord &Word, ScriptCall &Call) {
  Call = ScriptCall{};
  Call.Value.Text = Word.Value;
  bool Named = false;
  for (UINTN I = 0; I < Table.Count && Call.Command == nullptr; ++I) {
    const ScriptCommand &Row = Table.Rows[I];
    if (!SameText(Word.Name, Row.Name))
      continue;
    Named = true;
    // Two rows may share a name: "area" stops at the bare row and "area=5" at the one with a
    // value. Named remembers a name match whose form did not fit, which makes the word Malformed
    // and not Unknown.
    if ((Row.Argument.Form != ScriptForm::Bare) == Word.HasValue)
      Call.Command = &Row;
  }
  if (!Named)
    return ScriptVerdict::Unknown;
  if (Call.Command == nullptr)
    Call.Problem = Word.HasValue ? "takes no value" : "wants a value";
  else if (Word.TooLong)
    Call.Problem = "is too long";
  else
    Call.Problem = ReadValue(Word.Value, Call.Command->Argument, Call.Value);
  return Call.Problem == nullptr ? ScriptVerdict::Ready : ScriptVerdict::Malformed;
}
