// TImportParser: cuts a zero-terminated buffer of delimited text (one record
// per line, values separated by a delimiter character, optionally quoted) into
// tokens for the table import, counts lines and columns, and raises the
// import's errors with their position. It works in place on the caller's
// buffer, which must outlive the parser's use of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "expressions/experrors.h"
#include "foundation/base/codepage.h"

namespace kelvor {

// Token kinds of the import parser; any other kind is the character itself:
// carriage return (13), line feed (10) or the delimiter.
enum : char {
  itEnd = 0,          // the terminator; the scan position stays on it
  itValue = 1,        // an unquoted value: up to the next delimiter or line break
  itMore = 2,         // with MoreFollows: the token runs into the end of the buffer
  itSingleQuoted = 3, // 'value', '' inside stands for '
  itDoubleQuoted = 4, // "value", "" inside stands for "
};

class TImportParser : public TExpressionErrorSettings {
 public:
  explicit TImportParser(void* Owner = nullptr) : FOwner(Owner) {}
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  // Starts on a new zero-terminated buffer at line 1.
  void SetExpression(const char* ExpressionBuffer);
  // A buffer holding one chunk of a longer text: a token that reaches its
  // end (the end itself, a value cut by it) is itMore, and the reader
  // continues with the next chunk from the start of the current line.
  void SetMoreFollows(bool Value) { FMoreFollows = Value; }
  // Quoted values may hold line breaks (a record's value spanning lines);
  // otherwise a line break ends an unclosed quote with the expected-token error.
  void SetQuotedLineBreaks(bool Value) { FQuotedLineBreaks = Value; }
  // The line the current one counts as (a chunk continues the count).
  void SetCurLine(int32_t Value) { FCurLine = Value; }
  const char* LinePtr() const { return FLinePtr; }
  char NextToken();
  // Skips space characters (code 32 only).
  void SkipBlanks();
  // Counts a line: the next line starts at the scan position.
  void IncLine();

  char Token() const { return FToken; }
  const char* TokenPtr() const { return FTokenPtr; }
  int32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const;
  // The raw text from the token start to the scan position.
  AnsiString TokenLiteralString() const;
  // A quoted value without its quotes and with its doubled quotes undone; any
  // other token's raw text with doubled ' and doubled " both undone.
  AnsiString TokenAsString() const;
  bool CheckToken(char Value) const { return FToken == Value; }
  // An unquoted value equal to Value, case ignored.
  bool CheckTokenSymbol(std::string_view Value) const;
  // A quoted value equal to Value, case ignored.
  bool CheckTokenString(std::string_view Value) const;

  // Errors, raised with ErrorCode at the current line and column.
  [[noreturn]] void ExpectedTokenError(char ExpectedToken);
  [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression);
  [[noreturn]] void InvalidExpressionError();
  [[noreturn]] void InvalidError(std::string_view InvalidMessage);

  void* Owner() const { return FOwner; }
  char FieldDelimiter() const { return FFieldDelimiter; }
  void SetFieldDelimiter(char Value) { FFieldDelimiter = Value; }

 private:
  void ScanQuoted(char Kind, char Quote);
  bool AtLineEnd() const;
  [[noreturn]] void RaiseImportError(const AnsiString& Message);

  void* FOwner;
  char FFieldDelimiter = ',';
  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  char FToken = itEnd;
  const char* FStringPtr = nullptr;
  int32_t FCurLine = 0;
  const char* FLinePtr = nullptr;
  bool FMoreFollows = false;
  bool FQuotedLineBreaks = false;
};

}  // namespace kelvor
