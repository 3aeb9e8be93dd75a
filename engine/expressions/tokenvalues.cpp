// Token value texts of the expression and import parsers: delimiters removed,
// doubled quotes undone, line breaks dropped. Kept in a unit of their own that
// uses the string routines but not the text library, whose character-set type
// the string routines also declare.
#include "expressions/exprparser.h"
#include "expressions/importparser.h"
#include "foundation/stringroutines.h"

namespace kelvor {

AnsiString TExpressionParser::TokenAsString() const {
  if (FToken == tkString || FToken == tkQuotedName || FToken == tkBracketName) {
    // FPtr is just after the closing delimiter of a complete delimited token.
    const size_t len = FPtr >= FTokenPtr + 2 ? FPtr - FTokenPtr - 2 : 0;
    const std::string_view inner = std::string_view(FExpression).substr(FTokenPtr + 1, len);
    return UndoubleQuotes(FToken == tkString ? '\'' : '\0', inner);
  }
  return UndoubleQuotes('\0', TokenLiteralString());
}

AnsiString TExpressionParser::ExpressionAsString() const {
  if (FExpressionPtr == kNoMark || FLastPtr <= FExpressionPtr) return {};
  return RemoveLineBreaks(std::string_view(FExpression).substr(FExpressionPtr, FLastPtr - FExpressionPtr));
}

AnsiString TImportParser::TokenAsString() const {
  if (FToken == itSingleQuoted || FToken == itDoubleQuoted) {
    const std::string_view inner(FTokenPtr + 1, static_cast<size_t>(FStringPtr - FTokenPtr - 2));
    return UndoubleQuotes(FToken == itSingleQuoted ? '\'' : '"', inner);
  }
  return UndoubleQuotes('\0', TokenLiteralString());
}

}  // namespace kelvor
