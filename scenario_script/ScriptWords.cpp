#include "ScriptWords.h"

namespace {

// Appends C to Text unless the end byte's place would go; false when it did not fit.
bool Put(char *Text, UINTN &Length, char C) {
  if (Length + 1 >= MaxScriptText)
    return false;
  Text[Length++] = C;
  return true;
}

} // namespace

bool NextScriptWord(const char *&Cursor, ScriptWord &Word) {
  while (*Cursor == ' ')
    ++Cursor;
  UINTN NameLength = 0, ValueLength = 0;
  Word.HasValue = false;
  Word.TooLong = false;
  for (; *Cursor != 0 && *Cursor != ' '; ++Cursor) {
    bool Fits = true;
    if (*Cursor == '=' && !Word.HasValue)
      Word.HasValue = true;
    else if (Word.HasValue)
      Fits = Put(Word.Value, ValueLength, *Cursor);
    else
      Fits = Put(Word.Name, NameLength, *Cursor);
    Word.TooLong = Word.TooLong || !Fits;
  }
  Word.Name[NameLength] = 0;
  Word.Value[ValueLength] = 0;
  return NameLength != 0 || Word.HasValue;
}

bool SameText(const char *A, const char *B) {
  for (; *A != 0 && *A == *B; ++A, ++B) {
  }
  return *A == *B;
}
