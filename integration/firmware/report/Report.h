// Typed reports: Report<Kinds::X>(values...) writes one record of kind X,
// its values in the order the kind declares its fields, checked at compile
// time (count and number-or-text), then the kind's short text for people.
//
// The line, on the debug console:
//   HARNESS <kind> <value> ... <value>|<text for people>
// A number is upper-case hex without a prefix; a text is one word, with
// spaces, '|', '%' and bytes outside printable ASCII as %XX, and an empty
// text as a lone "%". Nothing before the '|' depends on the human wording.
#pragma once
#include "ReportKinds.h"

struct ReportValue {
  UINT64 Number;
  const char *Text; // nullptr for a number
};

constexpr ReportValue ToReportValue(const char *Text) { return {0, Text}; }
constexpr ReportValue ToReportValue(char *Text) { return {0, Text}; }
template <typename T> constexpr ReportValue ToReportValue(T Number) { return {static_cast<UINT64>(Number), nullptr}; }

void EmitReport(const ReportKind &Kind, const ReportValue *Values, UINTN Count);

namespace ReportDetail {

constexpr UINTN FieldCount(const char *Fields) {
  UINTN Count = 0;
  for (const char *F = Fields; *F != 0; ++F)
    if (*F != ' ' && (F == Fields || F[-1] == ' '))
      ++Count;
  return Count;
}

// Whether field Index of Fields ends in ":s".
constexpr bool FieldIsText(const char *Fields, UINTN Index) {
  const char *F = Fields;
  for (UINTN I = 0; I < Index; ++I) {
    while (*F != ' ' && *F != 0)
      ++F;
    while (*F == ' ')
      ++F;
  }
  while (*F != ' ' && *F != 0)
    ++F;
  return F - Fields >= 2 && F[-2] == ':' && F[-1] == 's';
}

template <typename T> inline constexpr bool IsText = false;
template <> inline constexpr bool IsText<const char *> = true;
template <> inline constexpr bool IsText<char *> = true;

template <typename... T> constexpr bool FormsMatch(const char *Fields) {
  const bool Text[] = {IsText<T>..., false};
  for (UINTN I = 0; I < sizeof...(T); ++I)
    if (Text[I] != FieldIsText(Fields, I))
      return false;
  return true;
}

// Whether each %s of a kind's text for people takes a text field, in order,
// and the text has no other %-directive.
constexpr bool HumanTakesTexts(const ReportKind &Kind) {
  UINTN Next = 0;
  for (const char *H = Kind.Human; *H != 0; ++H) {
    if (*H != '%')
      continue;
    if (H[1] != 's' || !FieldIsText(Kind.Fields, Next++))
      return false;
    ++H;
  }
  return Next <= FieldCount(Kind.Fields);
}

} // namespace ReportDetail

template <const ReportKind &Kind, typename... T> void Report(T... Values) {
  static_assert(sizeof...(T) == ReportDetail::FieldCount(Kind.Fields), "one value for each field of the kind");
  static_assert(ReportDetail::FormsMatch<T...>(Kind.Fields), "a text where the kind has a text field, else a number");
  static_assert(ReportDetail::HumanTakesTexts(Kind), "each %s of the kind's text for people shows a text field");
  const ReportValue Given[] = {ToReportValue(Values)..., {0, nullptr}};
  EmitReport(Kind, Given, sizeof...(T));
}

// Where code lies, as a spy's report names it: "<image>+0x<offset>", or
// "<image>+tail" for a call known only by the object it concerns.
struct CodeText {
  char Text[48];
};
CodeText CodeAt(const char *Image, UINT64 Offset, bool Tail = false);
