// The plan a statement writes while it runs, when one is asked for: each
// line wrapped to at most 80 columns and appended to the statement's plan
// lines, the rules and section heads every part of the plan shares, and the
// statement text as the plan shows it (an ENCRYPTED WITH password masked).
#pragma once

#include "foundation/base/codepage.h"
#include "sql/joins/plantext.h"
#include "sql/model/dataquery.h"

namespace kelvor {

inline constexpr size_t kPlanLineWidth = 80;

// Line broken into lines of at most 80 columns after a space, comma or
// hyphen, joined by CR LF; a break at a space drops the space. Line breaks
// already in the text are kept and start a new line. A run of more than 80
// columns without a break character stays whole.
AnsiString WrapPlanLine(const AnsiString& Line);

// Text with the literal after ENCRYPTED WITH replaced by eight asterisks
// (the quotes kept), and trailing blanks removed.
AnsiString PlanStatementText(const AnsiString& Text);

// The plan of one query: lines go to its statement's plan lines.
class TQueryPlan final : public TPlanSink {
 public:
  explicit TQueryPlan(TDataQuery& Query) : FQuery(Query) {}

  void AddLine(const AnsiString& Line) override;
  // 80 equal signs or 80 hyphens.
  void Rule(char Character) { AddLine(AnsiString(kPlanLineWidth, Character)); }
  // A section head: its title, hyphens under it, an empty line.
  void Section(const AnsiString& Title);
  // A line followed by an empty line.
  void Paragraph(const AnsiString& Line) {
    AddLine(Line);
    AddLine(AnsiString());
  }

 private:
  TDataQuery& FQuery;
};

// The "Scan Expression Execution" section: the conditions checked on each
// candidate row (nothing when there are none).
void PlanScanConditions(const TDataQuery& Query, TQueryPlan& Plan);

}  // namespace kelvor
