// The names of result columns: automatic names by calculation, and the
// numbering that keeps names unique.
#include <string>

#include "foundation/text/namelead.h"
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"

namespace kelvor {

namespace {

constexpr size_t kResultNameLength = 60;

// The last Length characters of Text.
AnsiString Tail(const AnsiString& Text, size_t Length) {
  return Text.size() <= Length ? Text : Text.substr(Text.size() - Length);
}

// Base + "_" + Number within 60 characters: the base loses its front part
// where it must.
AnsiString MakeUniqueName(const AnsiString& Base, int32_t Number) {
  const AnsiString suffix = "_" + std::to_string(Number);
  return Tail(Base, kResultNameLength - suffix.size()) + suffix;
}

AnsiString AutomaticName(const AnsiString& ColumnText, TResultCalculation Calculation) {
  struct TNames {
    const char* Prefix;      // before the column's name
    const char* Expression;  // for an expression
  };
  static constexpr TNames kNames[] = {
      {"", "Expression"},
      {"Sum Of ", "Sum Of Expr"},
      {"Running Sum Of ", "Running Sum Of Expr"},
      {"Min Of ", "Min Of Expr"},
      {"Max Of ", "Max Of Expr"},
      {"Average Of ", "Average Of Expr"},
      {"StdDev Of ", "StdDev Of Expr"},
      {"StdDev Of ", "StdDev Of Expr"},  // the sum of a standard deviation
      {"Count Of ", "Count Of Expr"},
      {"List Of ", "List of Expr"},
  };
  const TNames& names = kNames[Calculation];
  if (ColumnText.empty()) return AnsiString(names.Expression);
  return names.Prefix[0] == '\0' ? ColumnText : names.Prefix + ColumnText;
}

}  // namespace

AnsiString TDataQuery::MakeResultName(const AnsiString& ColumnText, const AnsiString& ExplicitName,
                                      const TResultField& ResultField, TResultCalculation CalculationType) const {
  AnsiString name = Tail(ExplicitName, kResultNameLength);
  if (name.empty()) name = AutomaticName(ColumnText, CalculationType);
  AnsiString base;  // the name first tried, kept once it conflicts
  int32_t number = 0;
  // Whether the name is a pseudo-column's, looked at once for each name tried.
  auto isPseudo = [](const AnsiString& Name) {
    return !NamesDifferInLead(Name, "RecordID") &&
           (SameTextAnsi(Name, "RecordID") || SameTextAnsi(Name, "RecordHash"));
  };
  bool pseudo = isPseudo(name);
  auto next = [&] {
    if (number == 0) base = name;
    name = MakeUniqueName(base, ++number);
    pseudo = isPseudo(name);
  };
  for (bool conflict = true; conflict;) {
    conflict = false;
    for (const auto& column : Parsed.ResultFields) {
      if (column.get() == &ResultField) break;
      if (pseudo ||
          (!NamesDifferInLead(column->ResultName, name) && SameTextAnsi(column->ResultName, name))) {
        conflict = true;
        next();
      }
    }
    // A column alone still may not take a pseudo-column's name.
    if (!conflict && pseudo) {
      conflict = true;
      next();
    }
  }
  return name;
}

}  // namespace kelvor
