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

// The kind's text for people; each %s shows the next value, a text.
void PutHuman(Line &L, const char *Format, const ReportValue *Values, UINTN Count) {
  PutText(L, HumanLead);
  UINTN Next = 0;
  for (const char *F = Format; *F != 0; ++F) {
    if (F[0] == '%' && F[1] == 's') {
      PutHumanText(L, Next < Count ? Values[Next++].Text : nullptr);
      ++F;
    } else {
      PutHumanChar(L, *F);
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
    // The kind says which field is a text: a text value of nullptr is empty.
    if (ReportDetail::FieldIsText(Kind.Fields, I))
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
