// The words of a scenario script: separated by spaces, each "name" or
// "name=value"; a value may hold more '=' (only the first one splits).
//   setup=2.0 poll=1.1.0 platform acpi start=EcPlatformDxe mark=entry area
// Freestanding (no library, no allocation): the harness application, the
// stand-in driver and the simulator's runner read scripts with this code.
#pragma once
#include "platform/UefiBase.h"

constexpr UINTN MaxScriptText = 64; // a word's name or value, with its end byte

struct ScriptWord {
  char Name[MaxScriptText];
  char Value[MaxScriptText];
  bool HasValue; // written with '=', even with nothing after it
  bool TooLong;  // the name or the value did not fit: cut, and the word is malformed
};

// Reads the word at or after Cursor into Word and moves Cursor past it;
// false when only spaces are left.
bool NextScriptWord(const char *&Cursor, ScriptWord &Word);

// Two texts with the same characters.
bool SameText(const char *A, const char *B);
