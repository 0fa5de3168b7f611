// A table of script commands: each row a word's name, the form of its value
// and the handler that carries it out. A word names a row by its name and
// by whether it has a value, so one name can have a bare row and a valued
// row ("area" reports, "area=0x5A" sets the fill). The value is read in the
// row's form before the handler runs; a word that names no row, or whose
// value does not fit the form, is never run.
//   {"wait", NumberUpTo(0xFFFFFFFF), Wait}      wait=500
//   {"poll", BytesUpTo(8), SetPoll}             poll=1.1.0
//   {"keyboard", OneOf(KeyboardKinds), Add}     keyboard=both
// Freestanding, and free of any harness type: a handler gets the value and
// the context pointer its caller gives.
#pragma once
#include "ScriptWords.h"

constexpr UINTN MaxScriptItems = 16; // the bytes of one list value

enum class ScriptForm : UINT8 {
  Bare,   // no value: "platform"
  Number, // decimal or 0x-hex, at most Largest: "wait=500", "area=0x5A"
  Bytes,  // 1 to MostItems numbers of a byte, dot-separated (QEMU option values take no comma): "poll=1.1.0"
  Text,   // any non-empty text: "start=EcPlatformDxe"
  Choice, // one of Choices: "keyboard=both"
};

struct ScriptArgument {
  ScriptForm Form;
  UINT64 Largest;
  UINTN MostItems;
  const char *const *Choices; // ends with a null pointer
};

constexpr ScriptArgument Bare() { return {ScriptForm::Bare, 0, 0, nullptr}; }
constexpr ScriptArgument NumberUpTo(UINT64 Largest) { return {ScriptForm::Number, Largest, 0, nullptr}; }
constexpr ScriptArgument BytesUpTo(UINTN MostItems) { return {ScriptForm::Bytes, 0xFF, MostItems, nullptr}; }
constexpr ScriptArgument AnyText() { return {ScriptForm::Text, 0, 0, nullptr}; }
constexpr ScriptArgument OneOf(const char *const *Choices) { return {ScriptForm::Choice, 0, 0, Choices}; }

// A word's value as its row's form reads it.
struct ScriptValue {
  UINT64 Number;               // Number
  UINT8 Items[MaxScriptItems]; // Bytes
  UINTN ItemCount;
  UINTN Choice;                // Choice: the index in Choices
  const char *Text;            // the value as written, "" for none; points into the word
};

// False when the step could not be carried out.
typedef bool (*ScriptHandler)(const ScriptValue &Value, void *Context);

struct ScriptCommand {
  const char *Name;
  ScriptArgument Argument;
  ScriptHandler Run;
};

struct ScriptCommandTable {
  const ScriptCommand *Rows;
  UINTN Count;
};

template <UINTN Count> constexpr ScriptCommandTable CommandTable(const ScriptCommand (&Rows)[Count]) {
  return {Rows, Count};
}

enum class ScriptVerdict : UINT8 { Ready, Unknown, Malformed };

// The row a word names and its value, or why the word cannot run.
struct ScriptCall {
  const ScriptCommand *Command;
  ScriptValue Value;
  const char *Problem; // Malformed: what is wrong with the value, as a phrase
};

ScriptVerdict ReadScriptWord(const ScriptCommandTable &Table, const ScriptWord &Word, ScriptCall &Call);
