// The evaluation errors about the tree: malformed nodes and oversized texts.
#include "expressions/evalerrors.h"

#include <string>

#include "foundation/engine/dataengine.h"

namespace kelvor {

// Names the node by its literal, or by its field name when the literal is empty. It is declared
// noreturn, so RaiseError must leave by an exception; callers use their pointers right after the
// check.
void RaiseMalformedExpression(const TExpToken& Token, std::string_view What) {
  AnsiString message = "Internal error: Expression \"";
  message += Token.TokenLiteral.empty() ? Token.FieldName : Token.TokenLiteral;
  message += "\" cannot be evaluated: ";
  message += What;
  GetDataEngine().RaiseError(KELVOR_SQLPARSE, TErrorContext().WithMessage(message).WithPosition(Token.Line, Token.Column));
}

// A size equal to the limit passes. Call it before SetDataSize, while the size is still a 64-bit
// sum.
void CheckTextResultSize(const TExpToken& Token, int64_t Size) {
  if (Size <= kMaxTextResultSize) return;
  AnsiString message = "Expression \"";
  message += Token.TokenLiteral;
  message += "\" cannot be evaluated: its result would exceed ";
  message += std::to_string(kMaxTextResultSize);
  message += " bytes";
  GetDataEngine().RaiseError(KELVOR_SQLPARSE, TErrorContext().WithMessage(message).WithPosition(Token.Line, Token.Column));
}

}  // namespace kelvor
