#include "Report.h"

#include "integration/firmware/harness/DebugPort.h"

namespace {

constexpr UINTN LineCapacity = 400;
constexpr char Digits[] = "0123456789ABCDEF";

struct Line {
  char Text[LineCapacity];
  UINTN Length;
};

// One place is kept for the newline, so a long line is cut, never run on.
void Put(Line &L, char C) {
  if (L.Length + 1 < LineCapacity)
    L.Text[L.Length++] = C;
}

void PutText(Line &L, const char *Text) {
  for (; Text != nullptr && *Text != 0; ++Text)
    Put(L, *Text);
}

void PutNumber(Line &L, UINT64 Value, UINT32 Base, UINTN MinDigits) {
  char Out[24];
  UINTN Count = 0;
  do {
    Out[Count++] = Digits[Value % Base];
    Value /= Base;
  } while (Value != 0);
  while (Count < MinDigits)
    Out[Count++] = '0';
  while (Count != 0)
    Put(L, Out[--Count]);
}

bool NeedsEscape(char C) { return C <= ' ' || C >= 0x7F || C == '%' || C == '|'; }

// A text value as one word of the typed part.
void PutWord(Line &L, const char *Text) {
  if (Text == nullptr || *Text == 0) {
    Put(L, '%');
    return;
  }
  for (; *Text != 0; ++Text) {
    if (!NeedsEscape(*Text)) {
      Put(L, *Text);
      continue;
    }
    Put(L, '%');
    PutNumber(L, static_cast<UINT8>(*Text), 16, 2);
  }
}

#ifdef REWORD_REPORTS
// The reworded build: every text for people comes out changed (letters'
// case swapped, a word in front), while the typed part stays; the checks
// must not notice.
void PutHumanChar(Line &L, char C) {
  if (C >= 'a' && C <= 'z')
    C = static_cast<char>(C - 'a' + 'A');
  else if (C >= 'A' && C <= 'Z')
    C = static_cast<char>(C - 'A' + 'a');
  Put(L, C);
}
constexpr char HumanLead[] = "reworded: ";
#else
void PutHumanChar(Line &L, char C) { Put(L, C); }
constexpr char HumanLead[] = "";
#endif

void PutHumanText(Line &L, const char *Text) {
  for (; Text != nullptr && *Text != 0; ++Text)
    PutHumanChar(L, *Text);
}

// The kind's text for people: %s, %llu, %llx and %02x take the next value,
// %_ passes one over.
void PutHuman(Line &L, const char *Format, const ReportValue *Values, UINTN Count) {
  PutText(L, HumanLead);
  UINTN Next = 0;
  for (const char *F = Format; *F != 0; ++F) {
    if (*F != '%') {
      PutHumanChar(L, *F);
      continue;
    }
    const ReportValue V = Next < Count ? Values[Next++] : ReportValue{0, ""};
    if (F[1] == 's') {
      PutHumanText(L, V.Text);
      F += 1;
    } else if (F[1] == '_') {
      F += 1;
    } else if (F[1] == 'l' && F[2] == 'l' && (F[3] == 'u' || F[3] == 'x')) {
      PutNumber(L, V.Number, F[3] == 'u' ? 10 : 16, 1);
      F += 3;
    } else if (F[1] == '0' && F[2] == '2' && F[3] == 'x') {
      PutNumber(L, V.Number & 0xFF, 16, 2);
      F += 3;
    }
  }
}

} // namespace

void EmitReport(const ReportKind &Kind, const ReportValue *Values, UINTN Count) {
  Line L{};
  PutText(L, "HARNESS ");
  PutText(L, Kind.Name);
  for (UINTN I = 0; I < Count; ++I) {
    Put(L, ' ');
    if (Values[I].Text != nullptr)
      PutWord(L, Values[I].Text);
    else
      PutNumber(L, Values[I].Number, 16, 1);
  }
  Put(L, '|');
  PutHuman(L, Kind.Human, Values, Count);
  L.Text[L.Length++] = '\n';
  WriteConsole(L.Text, L.Length);
}

CodeText CodeAt(const char *Image, UINT64 Offset, bool Tail) {
  Line L{};
  PutText(L, Image);
  PutText(L, Tail ? "+tail" : "+0x");
  if (!Tail)
    PutNumber(L, Offset, 16, 1);
  CodeText Out{};
  for (UINTN I = 0; I < L.Length && I + 1 < sizeof Out.Text; ++I)
    Out.Text[I] = L.Text[I];
  return Out;
}
