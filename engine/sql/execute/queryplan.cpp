// The plan lines of a statement (see queryplan.h).
#include "sql/execute/queryplan.h"

#include <algorithm>
#include <cctype>

namespace kelvor {

namespace {

bool IsBreakCharacter(char C) { return C == ' ' || C == ',' || C == '-'; }

// One line without line breaks, wrapped.
void WrapSegment(std::string_view Segment, AnsiString& Out) {
  size_t start = 0;
  while (Segment.size() - start > kPlanLineWidth) {
    // The last break that keeps the line within 80 columns: a space just
    // past them (it is dropped), or a comma or hyphen within them.
    size_t cut = std::string_view::npos;
    for (size_t at = start + kPlanLineWidth; at > start; --at) {
      if (Segment[at] == ' ' || (at < start + kPlanLineWidth && IsBreakCharacter(Segment[at]))) {
        cut = at;
        break;
      }
    }
    if (cut == std::string_view::npos) {
      // No break within the width: the run stays whole up to its first break.
      cut = Segment.find_first_of(" ,-", start + kPlanLineWidth);
      if (cut == std::string_view::npos) break;
    }
    const size_t end = Segment[cut] == ' ' ? cut : cut + 1;
    Out.append(Segment.substr(start, end - start));
    start = cut + 1;
    while (start < Segment.size() && Segment[start] == ' ') ++start;
    if (start >= Segment.size()) return;
    Out += "\r\n";
  }
  Out.append(Segment.substr(start));
}

}  // namespace

AnsiString WrapPlanLine(const AnsiString& Line) {
  AnsiString out;
  size_t start = 0;
  while (start <= Line.size()) {
    const size_t end = Line.find_first_of("\r\n", start);
    if (end == AnsiString::npos) {
      WrapSegment(std::string_view(Line).substr(start), out);
      break;
    }
    WrapSegment(std::string_view(Line).substr(start, end - start), out);
    // Keep the break as written (CR LF, or a lone CR or LF).
    size_t next = end + 1;
    if (Line[end] == '\r' && next < Line.size() && Line[next] == '\n') ++next;
    out.append(Line, end, next - end);
    start = next;
  }
  return out;
}

AnsiString PlanStatementText(const AnsiString& Text) {
  AnsiString text = Text;
  AnsiString upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t from = 0;
  while ((from = upper.find("ENCRYPTED", from)) != AnsiString::npos) {
    size_t at = from + 9;
    from = at;
    auto skipBlanks = [&] {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    };
    skipBlanks();
    if (upper.compare(at, 4, "WITH") != 0) continue;
    at += 4;
    skipBlanks();
    if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) continue;
    const char quote = text[at];
    size_t end = at + 1;
    // A doubled quote stands for one inside the literal.
    while (end < text.size() && !(text[end] == quote && (end + 1 >= text.size() || text[end + 1] != quote))) {
      end += text[end] == quote ? 2 : 1;
    }
    // A fixed mask: the plan tells nothing of the password, not even its length.
    const size_t stop = std::min(end, text.size());
    text.replace(at + 1, stop - at - 1, "********");
    upper.replace(at + 1, stop - at - 1, "********");
    from = at + 9;
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

void TQueryPlan::AddLine(const AnsiString& Line) {
  FQuery.QueryStatement().PlanLines().push_back(Line.empty() ? Line : WrapPlanLine(Line));
}

void TQueryPlan::Section(const AnsiString& Title) {
  AddLine(Title);
  AddLine(AnsiString(Title.size(), '-'));
  AddLine(AnsiString());
}

void PlanScanConditions(const TDataQuery& Query, TQueryPlan& Plan) {
  if (!Query.Prepared.ScanExpressionTokens) return;
  Plan.Section("Scan Expression Execution");
  plan::Expression(Plan, *Query.Prepared.ScanExpressionTokens);
  Plan.Paragraph("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set "
                 "is generated");
}

}  // namespace kelvor
