// The token half of TExpressionParser: scanning, token access, marks and the
// parse-error messages. The grammar half is in exprgrammar.cpp.
#include "expressions/exprparser.h"

#include "foundation/text/namelead.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {
constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;
}  // namespace

TExpressionParser::TExpressionParser(void* Owner) : FOwner(Owner) {}

TExpressionParser::~TExpressionParser() = default;

void TExpressionParser::SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset, int32_t ColumnOffset) {
  const size_t zero = ExpressionBuffer.find('\0');
  FExpression.assign(ExpressionBuffer.substr(0, zero));
  FPtr = FTokenPtr = FStringPtr = FLinePtr = 0;
  FSaveTokenPtr = FStatementPtr = FExpressionPtr = kNoMark;
  FLastPtr = 0;
  FSaveLinePtr = 0;
  FToken = tkEnd;
  FCurLine = FCurSaveTokenLine = LineOffset;
  FColumnOffset = FSaveColumnOffset = ColumnOffset;
  FFirstLine = LineOffset;
  FFirstColumnOffset = ColumnOffset;
}

void TExpressionParser::StepLineBreak() {
  const unsigned char c = At(FPtr);
  if (c == CR || c == LF) {
    FPtr += (c == CR && At(FPtr + 1) == LF) ? 2 : 1;
    ++FCurLine;
    FLinePtr = FPtr;
    FColumnOffset = 1;
  } else if (c != 0) {
    ++FPtr;
  }
}

void TExpressionParser::LocateCurrentToken() {
  FCurLine = FFirstLine;
  FColumnOffset = FFirstColumnOffset;
  FLinePtr = 0;
  for (size_t p = 0; p < FTokenPtr; ++p) {
    const unsigned char c = At(p);
    if (c == CR || c == LF) {
      if (c == CR && At(p + 1) == LF && p + 1 < FTokenPtr) ++p;
      ++FCurLine;
      FLinePtr = p + 1;
      FColumnOffset = 1;
    }
  }
}

void TExpressionParser::SkipBlanks() {
  for (unsigned char c = At(FPtr); c >= 1 && c <= 32; c = At(FPtr)) StepLineBreak();
}

void TExpressionParser::SkipComments() {
  for (;;) {
    SkipBlanks();
    if (At(FPtr) == '-' && At(FPtr + 1) == '-') {
      while (At(FPtr) != 0 && At(FPtr) != CR && At(FPtr) != LF) ++FPtr;
    } else if (At(FPtr) == '/' && At(FPtr + 1) == '*') {
      FPtr += 2;
      while (!(At(FPtr) == '*' && At(FPtr + 1) == '/')) {
        if (At(FPtr) == 0) {
          // The current token is still the one before the comment: report there.
          LocateCurrentToken();
          ExpectedTokenError('/');
        }
        StepLineBreak();
      }
      FPtr += 2;
    } else {
      return;
    }
  }
}

// A delimited token from FTokenPtr: a string, quoted name or bracketed name.
// Doubled closing delimiters stand for one where Doubled is set.
void TExpressionParser::ScanDelimited(char Kind, char Close, bool Doubled) {
  size_t p = FPtr + 1;
  for (;;) {
    const unsigned char c = At(p);
    if (c == 0 || c == CR || c == LF) {
      FToken = Kind;
      FPtr = p - 1;  // on the character before the break, so the found text lacks it
      ExpectedTokenError(Close);
    }
    if (c == static_cast<unsigned char>(Close)) {
      if (Doubled && At(p + 1) == c) {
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

char TExpressionParser::NextToken() {
  FLastPtr = FPtr;
  SkipComments();
  FTokenPtr = FPtr;
  const unsigned char c = At(FPtr);
  if (c == 0) {
    FToken = tkEnd;
  } else if (IsIdentStartChar(c)) {
    ++FPtr;
    while (IsIdentChar(At(FPtr)) || IsIdentExtraChar(At(FPtr))) ++FPtr;
    FToken = tkIdentifier;
  } else if (c == '#') {
    ++FPtr;
    while (IsDigitChar(At(FPtr))) ++FPtr;
    FToken = tkCharCode;
  } else if (c == '\'') {
    ScanDelimited(tkString, '\'', true);
  } else if (c == '"') {
    ScanDelimited(tkQuotedName, '"', true);
  } else if (c == '[') {
    ScanDelimited(tkBracketName, ']', false);
  } else if (IsDigitChar(c)) {
    while (IsDigitChar(At(FPtr))) ++FPtr;
    const unsigned char n = At(FPtr);
    if (n == '.' || n == 'E' || n == 'e') {
      for (;;) {
        const unsigned char d = At(FPtr);
        const unsigned char prev = At(FPtr - 1);
        if (IsDigitChar(d) || d == '.' || d == 'E' || d == 'e' || ((d == '+' || d == '-') && (prev == 'E' || prev == 'e'))) {
          ++FPtr;
        } else {
          break;
        }
      }
      FToken = tkFloat;
    } else {
      FToken = tkInteger;
    }
  } else if (c == '.' && IsDigitChar(At(FPtr + 1))) {
    ++FPtr;
    for (;;) {
      const unsigned char d = At(FPtr);
      const unsigned char prev = At(FPtr - 1);
      if (IsDigitChar(d) || d == 'E' || d == 'e' || ((d == '+' || d == '-') && (prev == 'E' || prev == 'e'))) {
        ++FPtr;
      } else {
        break;
      }
    }
    FToken = tkFloat;
  } else {
    ++FPtr;
    FToken = static_cast<char>(c);
  }
  return FToken;
}

AnsiString TExpressionParser::TokenLiteralString() const {
  if (FPtr <= FTokenPtr) return {};
  return FExpression.substr(FTokenPtr, FPtr - FTokenPtr);
}

AnsiString TExpressionParser::SaveTokenLiteralString() const {
  const size_t start = FSaveTokenPtr == kNoMark ? FTokenPtr : FSaveTokenPtr;
  if (FPtr <= start) return {};
  return FExpression.substr(start, FPtr - start);
}

bool TExpressionParser::CheckTokenSymbol(std::string_view Value) const {
  // The token's own bytes: keyword checks run many times per identifier.
  if (FToken != tkIdentifier || FPtr <= FTokenPtr) return false;
  const std::string_view token = std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr);
  return !NamesDifferInLead(token, Value) && SameTextAnsi(token, Value);
}

bool TExpressionParser::CheckTokenString(std::string_view Value) const {
  return FToken == tkString && SameTextAnsi(TokenAsString(), Value);
}

void TExpressionParser::ErrorIfNotToken(char Value) {
  if (!CheckToken(Value)) ExpectedTokenError(Value);
}

void TExpressionParser::ErrorIfNotSymbol(std::string_view Value) {
  if (!CheckTokenSymbol(Value)) ExpectedExpressionError(Value, false);
}

bool TExpressionParser::SkipToken(char Value) {
  if (!CheckToken(Value)) return false;
  NextToken();
  return true;
}

void TExpressionParser::ErrorIfNotSkipToken(char Value) {
  ErrorIfNotToken(Value);
  NextToken();
}

void TExpressionParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
  FSaveColumnOffset = FColumnOffset;
}

int32_t TExpressionParser::CurSaveTokenColumn() const {
  const size_t start = FSaveTokenPtr == kNoMark ? FTokenPtr : FSaveTokenPtr;
  return static_cast<int32_t>(start - FSaveLinePtr) + FSaveColumnOffset;
}

AnsiString TExpressionParser::StatementAsString() const {
  if (FStatementPtr == kNoMark || FLastPtr <= FStatementPtr) return {};
  return FExpression.substr(FStatementPtr, FLastPtr - FStatementPtr);
}

// ---- Errors ---------------------------------------------------------------------

void TExpressionParser::RaiseParseError(const AnsiString& Message, int32_t Line, int32_t Column) {
  RaiseExpressionError(Message, Line, Column);
}

void TExpressionParser::ExpectedTokenError(char ExpectedToken) {
  const AnsiString expected = ExpectedToken == tkEnd ? AnsiString("end of text") : AnsiString(1, ExpectedToken);
  const unsigned char first = At(FTokenPtr);
  if (first == 0 || first == CR || first == LF) {
    RaiseParseError("Missing " + expected + " in " + FErrorContext, FCurLine, CurColumn());
  }
  RaiseParseError("Expected " + expected + " but instead found " + TokenLiteralString() + " in " + FErrorContext,
                  FCurLine, CurColumn());
}

void TExpressionParser::ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved) {
  const int32_t line = Saved ? FCurSaveTokenLine : FCurLine;
  const int32_t column = Saved ? CurSaveTokenColumn() : CurColumn();
  const AnsiString expected(ExpectedExpression);
  if (At(FTokenPtr) == 0) RaiseParseError("Missing " + expected + " in " + FErrorContext, line, column);
  const AnsiString found = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseParseError("Expected " + expected + " but instead found " + found + " in " + FErrorContext, line, column);
}

void TExpressionParser::InvalidExpressionError(bool Saved) {
  const int32_t line = Saved ? FCurSaveTokenLine : FCurLine;
  const int32_t column = Saved ? CurSaveTokenColumn() : CurColumn();
  const AnsiString found = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseParseError("Invalid expression " + found + " found " + " in " + FErrorContext, line, column);
}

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

}  // namespace kelvor
