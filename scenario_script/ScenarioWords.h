// The scenario script's words, declared once for every world that reads a
// script: the harness application and the stand-in in real firmware, the
// simulator's runner on the host. Each word has its name and the form of
// its value here; each world binds its own handler to every word, in the
// order of ScenarioWord, and checks at compile time that it binds them all:
//   constexpr WordHandler Handlers[] = {{ScenarioWord::SetupSize, SetupSize}, ...};
//   static_assert(BindsEveryWord(Handlers));
//   constexpr ScenarioCommands Commands = BindScenarioWords(Handlers);
// A word a world cannot carry out is bound all the same, to a handler that
// fails the step, so that the script is refused by name rather than run in part.
#pragma once
#include "ScriptCommands.h"

enum class ScenarioWord : UINT8 {
  SetupSize,      // setup-size=N       the size of the Setup variable the next setup= writes
  Setup,          // setup=A.B          the Setup variable with OptionA, OptionB
  Poll,           // poll=P.P..         what PollPending writes, call by call
  Flags,          // flags=A.B.C        what GetFlagA..C return
  AreaFill,       // area=F             every byte of the platform data area before the entry
  AreaReport,     // area               reports the platform data area
  Platform,       // platform           installs the platform data and control doubles
  Acpi,           // acpi               one more ACPI support instance
  AcpiBridge,     // acpi-bridge        one more, bridged to the firmware's ACPI tables
  AcpiCases,      // acpi-cases         the shared SetAcpiTable cases on a fresh double
  AcpiInstalled,  // acpi-installed     reports the tables the firmware's XSDT lists
  Ssdt,           // ssdt               installs the SSDT of a fw_cfg file
  Smm,            // smm                installs the SMM Control2 double
  Keyboard,       // keyboard=KIND      a keyboard double handle (ScenarioKeyboards)
  WatchKeyboards, // watch-keyboards    watches the firmware's own keyboards
  NoPointer,      // no-pointer         uninstalls every simple pointer protocol
  NoPs2Keyboard,  // no-ps2-keyboard    stops the firmware's PS/2 keyboard driver, which polls the 8042
  HandleSearch,   // handle-search=ANSWER  the next LocateHandleBuffer claims success with no array
  FailCall,       // fail-call=K        the drivers' K-th call of a service that can fail, from here, fails
  Fresh,          // fresh              undoes what the drivers and the words left, for a fresh image
  Key,            // key                a keystroke of the hotkey
  KbcPreset,      // kbc-preset=V       writes the 8042 command byte
  KbcRead,        // kbc-read           reports the 8042 command byte
  Pause,          // pause              installs the boot-check pause signal
  Resume,         // resume             installs the boot-check resume signal
  FakePch,        // fake-pch           puts the fake PCH in place
  GpioCfg,        // gpio-cfg=V         writes the fake PCH's GPIO_CFG
  Meddle,         // meddle             changes SMI sources in the middle of the next mailbox report
  Start,          // start=Name         loads and starts Name
  Linux,          // linux              starts the Linux kernel
  Wait,           // wait=MS            lets the boot go on, timers firing
  Mark,           // mark=NAME          a named step for the checks
};

constexpr UINTN ScenarioSetupSize = 3370;  // the Setup variable's size until setup-size= says another
constexpr UINTN ScenarioSetupOptions = 2; // setup=A.B
constexpr UINTN ScenarioPollBytes = 8;    // poll=: as many calls as PollPending's pattern holds
constexpr UINTN ScenarioFlags = 3;        // flags=A.B.C
constexpr UINT64 ScenarioByte = 0xFF;
constexpr UINT64 Scenario32 = 0xFFFFFFFF;

// keyboard=: in the order of the harness's KeyboardHandle and of ScenarioKeyboard.
enum class ScenarioKeyboard : UINT8 { PointerOnly, TextInputOnly, Both, AddTextInput };
inline constexpr const char *ScenarioKeyboards[] = {"pointer", "textin", "both", "add-textin", nullptr};
// handle-search=: the answers without a handle array, in the order of
// SearchWithoutBuffer.
inline constexpr const char *ScenarioSearchAnswers[] = {"count-without-buffer", "no-count-without-buffer",
                                                        "nothing-written", nullptr};

struct ScenarioWordRow {
  ScenarioWord Word;
  const char *Name;
  ScriptArgument Argument;
};

inline constexpr ScenarioWordRow ScenarioWordRows[] = {
    {ScenarioWord::SetupSize, "setup-size", NumberUpTo(Scenario32)},
    {ScenarioWord::Setup, "setup", BytesUpTo(ScenarioSetupOptions)},
    {ScenarioWord::Poll, "poll", BytesUpTo(ScenarioPollBytes)},
    {ScenarioWord::Flags, "flags", BytesUpTo(ScenarioFlags)},
    {ScenarioWord::AreaFill, "area", NumberUpTo(ScenarioByte)},
    {ScenarioWord::AreaReport, "area", Bare()},
    {ScenarioWord::Platform, "platform", Bare()},
    {ScenarioWord::Acpi, "acpi", Bare()},
    {ScenarioWord::AcpiBridge, "acpi-bridge", Bare()},
    {ScenarioWord::AcpiCases, "acpi-cases", Bare()},
    {ScenarioWord::AcpiInstalled, "acpi-installed", Bare()},
    {ScenarioWord::Ssdt, "ssdt", Bare()},
    {ScenarioWord::Smm, "smm", Bare()},
    {ScenarioWord::Keyboard, "keyboard", OneOf(ScenarioKeyboards)},
    {ScenarioWord::WatchKeyboards, "watch-keyboards", Bare()},
    {ScenarioWord::NoPointer, "no-pointer", Bare()},
    {ScenarioWord::NoPs2Keyboard, "no-ps2-keyboard", Bare()},
    {ScenarioWord::HandleSearch, "handle-search", OneOf(ScenarioSearchAnswers)},
    {ScenarioWord::FailCall, "fail-call", NumberUpTo(Scenario32)},
    {ScenarioWord::Fresh, "fresh", Bare()},
    {ScenarioWord::Key, "key", Bare()},
    {ScenarioWord::KbcPreset, "kbc-preset", NumberUpTo(ScenarioByte)},
    {ScenarioWord::KbcRead, "kbc-read", Bare()},
    {ScenarioWord::Pause, "pause", Bare()},
    {ScenarioWord::Resume, "resume", Bare()},
    {ScenarioWord::FakePch, "fake-pch", Bare()},
    {ScenarioWord::GpioCfg, "gpio-cfg", NumberUpTo(Scenario32)},
    {ScenarioWord::Meddle, "meddle", Bare()},
    {ScenarioWord::Start, "start", AnyText()},
    {ScenarioWord::Linux, "linux", Bare()},
    {ScenarioWord::Wait, "wait", NumberUpTo(Scenario32)},
    {ScenarioWord::Mark, "mark", AnyText()},
};
constexpr UINTN ScenarioWordCount = sizeof(ScenarioWordRows) / sizeof(ScenarioWordRows[0]);

// Row i declares word i: a row is found by its word without a search.
constexpr bool RowsInWordOrder() {
  for (UINTN I = 0; I < ScenarioWordCount; ++I)
    if (static_cast<UINTN>(ScenarioWordRows[I].Word) != I)
      return false;
  return static_cast<UINTN>(ScenarioWord::Mark) + 1 == ScenarioWordCount;
}
static_assert(RowsInWordOrder(), "one row per ScenarioWord, in the enum's order");

constexpr const ScenarioWordRow &RowOf(ScenarioWord Word) { return ScenarioWordRows[static_cast<UINTN>(Word)]; }

// A word written in a script names Word (by name only: "area" names both of its words).
inline bool NamesWord(const ScriptWord &Written, ScenarioWord Word) { return SameText(Written.Name, RowOf(Word).Name); }

struct WordHandler {
  ScenarioWord Word;
  ScriptHandler Run;
};

// True when Handlers binds every word once, in the order of ScenarioWord.
template <UINTN Count> constexpr bool BindsEveryWord(const WordHandler (&Handlers)[Count]) {
  if (Count != ScenarioWordCount)
    return false;
  for (UINTN I = 0; I < Count; ++I)
    if (Handlers[I].Word != ScenarioWordRows[I].Word || Handlers[I].Run == nullptr)
      return false;
  return true;
}

// One world's command table: the shared names and forms with its handlers.
struct ScenarioCommands {
  ScriptCommand Rows[ScenarioWordCount];
  constexpr ScriptCommandTable Table() const { return {Rows, ScenarioWordCount}; }
};

constexpr ScenarioCommands BindScenarioWords(const WordHandler (&Handlers)[ScenarioWordCount]) {
  ScenarioCommands Commands{};
  for (UINTN I = 0; I < ScenarioWordCount; ++I)
    Commands.Rows[I] = {ScenarioWordRows[I].Name, ScenarioWordRows[I].Argument, Handlers[I].Run};
  return Commands;
}
