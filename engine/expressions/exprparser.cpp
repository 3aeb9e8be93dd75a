// The token half of TExpressionParser: scanning, token access, marks and the
// parse-error messages. The grammar half is in exprgrammar.cpp.
#include "expressions/exprparser.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/text/namelead.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {
constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;

// How a byte continues an identifier: not at all, as an ASCII letter, digit
// or underscore, or as one of the other identifier characters (! $ @ and
// the bytes 128 to 254).
constexpr uint8_t kNotIdentifierChar = 0;
constexpr uint8_t kPlainNameChar = 1;
constexpr uint8_t kOtherIdentifierChar = 2;
constexpr std::array<uint8_t, 256> kIdentifierChars = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_') {
      kinds[b] = kPlainNameChar;
    } else if (IsIdentChar(b) || IsIdentExtraChar(b)) {
      kinds[b] = kOtherIdentifierChar;
    }
  }
  return kinds;
}();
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
  int64_t length = 0;  // characters of the value so far
  for (;;) {
    const unsigned char c = At(p);
    if (c == 0 || c == CR || c == LF) {
      FToken = Kind;
      FPtr = p - 1;  // on the character before the break, so the found text lacks it
      ExpectedTokenError(Close);
    }
    if (c == static_cast<unsigned char>(Close)) {
      if (!Doubled || At(p + 1) != c) {
        ++p;
        break;
      }
      p += 2;
    } else {
      ++p;
    }
    if (Kind == tkString && ++length > kMaxStringLiteralLength) {
      FToken = Kind;
      FPtr = p;
      RaiseParseError("String constant longer than " + std::to_string(kMaxStringLiteralLength) + " characters in " +
                          FErrorContext,
                      FCurLine, CurColumn());
    }
  }
  FPtr = FStringPtr = p;
  FToken = Kind;
}

char TExpressionParser::NextToken() {
  FLastPtr = FPtr;
  // Tokens are mostly apart by one blank: that is stepped over here, the
  // rest (line breaks, control characters, comments) SkipComments reads.
  unsigned char c = At(FPtr);
  while (c == ' ') c = At(++FPtr);
  if ((c >= 1 && c <= 32) || c == '-' || c == '/') {
    SkipComments();
    c = At(FPtr);
  }
  FTokenPtr = FPtr;
  if (c == 0) {
    FToken = tkEnd;
  } else if (IsIdentStartChar(c)) {
    // The text ends in its terminator, which ends every run.
    const auto* text = reinterpret_cast<const unsigned char*>(FExpression.c_str());
    size_t p = FPtr + 1;
    bool plain = IsAsciiNameChar(c);
    for (;; ++p) {
      const unsigned char d = text[p];
      const uint8_t kind = kIdentifierChars[d];
      if (kind == kPlainNameChar) continue;
      if (kind == kNotIdentifierChar) break;
      plain = false;
    }
    FPtr = p;
    FTokenPlain = plain;
    FTokenLead = IsAsciiNameChar(c) ? FoldAsciiCase(c) : 0;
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

bool TExpressionParser::IdentifierIs(std::string_view Value) const {
  // The token's own bytes: keyword checks run many times per identifier.
  if (FPtr <= FTokenPtr) return false;
  const std::string_view token = std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr);
  if (FTokenPlain) {
    // SameTextAnsi's answer for a plain identifier, without its calls: two
    // name characters that differ without case make different words, and a
    // plain rest makes the longer word differ.
    // Among name characters, setting the 0x20 bit folds the case and keeps
    // letters, digits and the underscore apart.
    const size_t common = std::min(token.size(), Value.size());
    size_t i = 0;
    for (; i < common; ++i) {
      const auto v = static_cast<unsigned char>(Value[i]);
      if (kIdentifierChars[v] != kPlainNameChar) break;
      if ((static_cast<unsigned char>(token[i]) | 0x20) != (v | 0x20)) return false;
    }
    if (i == common) {
      if (token.size() >= Value.size()) return token.size() == Value.size();
      if (IsPlainAsciiName(Value.substr(common))) return false;
    }
  }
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
  // An identifier holds no quote: its bytes are its value.
  if (FToken == tkIdentifier) return TokenLiteralString();
  return UndoubleQuotes('\0', TokenLiteralString());
}

AnsiString TExpressionParser::ExpressionAsString() const {
  if (FExpressionPtr == kNoMark || FLastPtr <= FExpressionPtr) return {};
  return RemoveLineBreaks(std::string_view(FExpression).substr(FExpressionPtr, FLastPtr - FExpressionPtr));
}

}  // namespace kelvor
