// The delimited-text tokenizer of the table import.
#include "expressions/importparser.h"

#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
// Gives a null buffer a terminator to stop at, so the scanning loops need no null test of their
// own.
const char kEmptyText[1] = {0};
}  // namespace

// Keeps the pointer without copying the text, so the buffer must stay alive and unchanged while
// tokens are read. Line counting starts again at 1.
void TImportParser::SetExpression(const char* ExpressionBuffer) {
  FExpression = ExpressionBuffer != nullptr ? ExpressionBuffer : kEmptyText;
  FPtr = FTokenPtr = FStringPtr = FLinePtr = FExpression;
  FToken = itEnd;
  FCurLine = 1;
}

void TImportParser::SkipBlanks() {
  while (*FPtr == ' ') ++FPtr;
}

// NextToken does not call this: the caller does, once the line break has been read, because the
// new line is taken to start at FPtr.
void TImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

int32_t TImportParser::CurColumn() const {
  if (FTokenPtr == nullptr) return 1;
  return static_cast<int32_t>(FTokenPtr - FLinePtr) + 1;
}

void TImportParser::ScanQuoted(char Kind, char Quote) {
  const char* p = FPtr + 1;
  for (;;) {
    const char c = *p;
    // Must come before the missing-quote test: the end of this buffer is no error while more text
    // follows. FTokenPtr still marks the opening quote.
    if (c == 0 && FMoreFollows) {
      FToken = itMore;
      FPtr = p;
      return;
    }
    if (c == 0 || ((c == kCarriageReturn || c == kLineFeed) && !FQuotedLineBreaks)) {
      FToken = Kind;
      FPtr = p;  // before the break: the found text is the value so far
      ExpectedTokenError(Quote);
    }
    if (c == Quote) {
      // A doubled quote belongs to the value and stays doubled in the buffer; TokenAsString
      // reduces it later.
      if (p[1] == Quote) {
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    ++p;
  }
  FPtr = FStringPtr = p;
  FToken = Kind;
}

// An unquoted value runs to the next delimiter, line break or terminator, so it keeps trailing
// blanks and any quotes after its first character. An empty field gives no itValue, just the next
// delimiter or line break. CR and LF come back as two separate tokens.
char TImportParser::NextToken() {
  if (FPtr == nullptr) SetExpression(nullptr);
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == '\'') {
    ScanQuoted(itSingleQuoted, '\'');
  } else if (c == '"') {
    ScanQuoted(itDoubleQuoted, '"');
  } else if (c == 0) {
    FToken = FMoreFollows ? itMore : itEnd;
  } else if (c == kLineFeed || c == kCarriageReturn || c == FFieldDelimiter) {
    ++FPtr;
    FToken = c;
  } else {
    while (*FPtr != 0 && *FPtr != kLineFeed && *FPtr != kCarriageReturn && *FPtr != FFieldDelimiter) ++FPtr;
    // A value that touches the end of the buffer may be cut: "12" here could continue as "34," in
    // the next text, so it is not yet reported as itValue.
    FToken = *FPtr == 0 && FMoreFollows ? itMore : itValue;
  }
  return FToken;
}

AnsiString TImportParser::TokenLiteralString() const {
  if (FTokenPtr == nullptr || FPtr <= FTokenPtr) return {};
  return AnsiString(FTokenPtr, static_cast<size_t>(FPtr - FTokenPtr));
}

// Matches unquoted values only; the same word in quotes is left to CheckTokenString.
bool TImportParser::CheckTokenSymbol(std::string_view Value) const {
  return FToken == itValue && SameTextAnsi(TokenAsString(), Value);
}

bool TImportParser::CheckTokenString(std::string_view Value) const {
  return (FToken == itSingleQuoted || FToken == itDoubleQuoted) && SameTextAnsi(TokenAsString(), Value);
}

// Looks at the first character of the current token, not at the read position.
bool TImportParser::AtLineEnd() const {
  const char c = FTokenPtr != nullptr ? *FTokenPtr : 0;
  return c == 0 || c == kLineFeed || c == kCarriageReturn;
}

void TImportParser::RaiseImportError(const AnsiString& Message) {
  RaiseExpressionError(Message, FCurLine, CurColumn());
}

void TImportParser::ExpectedTokenError(char ExpectedToken) {
  ExpectedExpressionError(std::string_view(&ExpectedToken, 1));
}

void TImportParser::ExpectedExpressionError(std::string_view ExpectedExpression) {
  const AnsiString expected(ExpectedExpression);
  if (AtLineEnd()) RaiseImportError("Missing " + expected + " in " + FErrorContext);
  RaiseImportError("Expected " + expected + " but instead found " + TokenLiteralString() + " in " + FErrorContext);
}

void TImportParser::InvalidExpressionError() {
  RaiseImportError("Invalid expression " + TokenLiteralString() + " found " + " in " + FErrorContext);
}

void TImportParser::InvalidError(std::string_view InvalidMessage) {
  RaiseImportError(AnsiString(InvalidMessage) + " in " + FErrorContext);
}

AnsiString TImportParser::TokenAsString() const {
  if (FToken == itSingleQuoted || FToken == itDoubleQuoted) {
    // FStringPtr is just past the closing quote, so 'ab' spans 4 characters and leaves 2 without
    // its quotes.
    const std::string_view inner(FTokenPtr + 1, static_cast<size_t>(FStringPtr - FTokenPtr - 2));
    return UndoubleQuotes(FToken == itSingleQuoted ? '\'' : '"', inner);
  }
  return UndoubleQuotes('\0', TokenLiteralString());
}

}  // namespace kelvor
