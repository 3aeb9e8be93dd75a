// TExpressionParser: holds the text of one expression or statement, cuts it
// into tokens with their line and column, parses the expression language into
// TExpToken trees (recursive descent over eight precedence levels) and raises
// the language's parse errors with their position.
//
// The tokenizer has no keyword table: the grammar (and the SQL parser, which
// shares the object) compares the current identifier with each keyword text,
// ignoring case. Two-character operators (<=, <>, ||) are put together by the
// grammar from one-character tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "expressions/experrors.h"
#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "foundation/text/namelead.h"

namespace kelvor {

class TSqlParserServices;
class TCustomFunctionCatalog;

// Token kinds: the value of the current token's kind. Every other character is
// a token of its own whose kind is its code.
enum : char {
  tkEnd = 0,            // the terminator; the scan position stays on it
  tkIdentifier = 1,     // A-Z a-z _ or 128..254, then also digits and ! $ @
  tkBracketName = 2,    // [name], no escapes, on one line
  tkString = 3,         // 'text', '' inside stands for ', on one line
  tkQuotedName = 4,     // "name", "" inside stands for ", on one line
  tkCharCode = 5,       // # followed by a (possibly empty) run of digits
  tkInteger = 6,        // a run of digits not followed by . E e
  tkFloat = 7,          // digits with . E e (and a sign after E), or .digits
};

// What an expression may contain in a given context. TParseOptions is a set
// of them, one bit per modifier (bit = 1 shl ordinal).
enum TParseModifiers : uint8_t {
  pmAllowAggregates = 0,      // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST
  pmAllowAllFields = 1,       // the all-columns token * (alone, table.*, COUNT(*))
  pmAllowExtPredicates = 2,   // BETWEEN, LIKE, IN, their NOT forms, IS [NOT] NULL
  pmAllowParameters = 3,      // the parameter sign ?
  pmAllowSubSelects = 4,      // IN (SELECT ...) and NOT IN (SELECT ...)
  pmAllowTableQualifier = 5,  // name.column
};

class TParseOptions {
 public:
  constexpr TParseOptions() = default;
  constexpr TParseOptions(std::initializer_list<TParseModifiers> Modifiers) {
    for (TParseModifiers m : Modifiers) FBits = static_cast<uint8_t>(FBits | (1u << m));
  }
  static constexpr TParseOptions FromBits(uint8_t ABits) {
    TParseOptions o;
    o.FBits = ABits;
    return o;
  }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool Contains(TParseModifiers M) const { return (FBits >> M) & 1u; }
  constexpr TParseOptions With(TParseModifiers M) const { return FromBits(static_cast<uint8_t>(FBits | (1u << M))); }
  constexpr TParseOptions Without(TParseModifiers M) const {
    return FromBits(static_cast<uint8_t>(FBits & ~(1u << M)));
  }
  friend constexpr bool operator==(TParseOptions, TParseOptions) = default;

 private:
  uint8_t FBits = 0;
};

// The modifier sets of the contexts that parse expressions.
inline constexpr TParseOptions poCursorFilter = TParseOptions::FromBits(4);
inline constexpr TParseOptions poSelectColumn = TParseOptions::FromBits(39);
inline constexpr TParseOptions poColumnAlias = TParseOptions::FromBits(32);
inline constexpr TParseOptions poWhere = TParseOptions::FromBits(60);
inline constexpr TParseOptions poJoinOn = TParseOptions::FromBits(44);
inline constexpr TParseOptions poHaving = TParseOptions::FromBits(37);
inline constexpr TParseOptions poInsertValue = TParseOptions::FromBits(12);
inline constexpr TParseOptions poUpdateValue = TParseOptions::FromBits(44);

class TExpressionParser : public TExpressionErrorSettings {
 public:
  // Owner: the cursor or statement that created the parser (not owned).
  explicit TExpressionParser(void* Owner = nullptr);
  virtual ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  // The most characters a string literal holds: its value and closing zero
  // fit the 16-bit data size with which field, column and parameter
  // descriptions carry a value.
  static constexpr int64_t kMaxStringLiteralLength = 65534;

  // ---- Text and tokens ---------------------------------------------------------

  // Takes a private copy of the text (up to its first zero byte) and puts every
  // position on its first character; the first line is LineOffset and its
  // first column ColumnOffset. Call NextToken once to load the first token.
  void SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset = 1, int32_t ColumnOffset = 1);
  // Skips blanks and comments, reads one token and returns its kind.
  char NextToken();
  void SkipBlanks();
  void SkipComments();

  char Token() const { return FToken; }
  // The raw text of the current token, delimiters included.
  AnsiString TokenLiteralString() const;
  // The raw text from the start of the saved token to the end of the current one.
  AnsiString SaveTokenLiteralString() const;
  // The value of the current token: delimiters removed and doubled quotes undone.
  AnsiString TokenAsString() const;
  bool TokenIsSymbol() const { return FToken == tkIdentifier || FToken == tkBracketName || FToken == tkQuotedName; }
  bool TokenIsString() const { return FToken == tkString; }
  // An identifier (never a bracketed or quoted name) equal to Value, case ignored.
  // Asked many times per token (every keyword a rule may see): the kind is
  // checked here, the text only for identifiers.
  bool CheckTokenSymbol(std::string_view Value) const {
    if (FToken != tkIdentifier) return false;
    // First bytes that are name characters and differ without case make
    // different words (a keyword's first byte is known where it is written).
    if (FTokenLead != 0 && !Value.empty() && IsAsciiNameChar(static_cast<unsigned char>(Value[0])) &&
        FoldAsciiCase(static_cast<unsigned char>(Value[0])) != FTokenLead) {
      return false;
    }
    return IdentifierIs(Value);
  }
  // A string constant whose value equals Value, case ignored.
  bool CheckTokenString(std::string_view Value) const;
  bool CheckToken(char Value) const { return FToken == Value; }
  void ErrorIfNotToken(char Value);
  void ErrorIfNotSymbol(std::string_view Value);
  // Reads the next token when the current one is Value.
  bool SkipToken(char Value);
  void ErrorIfNotSkipToken(char Value);
  // Whether the token after the current one is a word ParseDataTypeExpression
  // takes (INTEGER, VARCHAR, ...); the parser stays on the current token.
  // Lets a statement tell a column named like a keyword ("Text VARCHAR(20)")
  // from the clause the keyword begins ("TEXT INDEX").
  bool NextTokenIsDataType();

  // ---- Marks ---------------------------------------------------------------

  void MarkStatement() { FStatementPtr = FTokenPtr; }
  // The statement mark as a position, so that the SQL parser can put an outer
  // statement's mark back after parsing a statement nested in it (a sub-select).
  size_t StatementMark() const { return FStatementPtr; }
  void RestoreStatementMark(size_t Mark) { FStatementPtr = Mark; }
  void MarkExpression() { FExpressionPtr = FTokenPtr; }
  void MarkSaveToken();
  // From the statement mark to the end of the last consumed token.
  AnsiString StatementAsString() const;
  // The same from the expression mark, with every CR and LF removed.
  AnsiString ExpressionAsString() const;

  // A new node whose literal is SaveTokenLiteralString, positioned at the saved
  // token, with ObjectContext as its source object.
  TExpTokenPtr GetNewExpToken();
  // The same with a value buffer fitted to its value, for a literal constant.
  TExpTokenPtr GetNewConstant();

  // ---- Errors (all raise the engine error ErrorCode with the position) -----------

  // "Missing c in <context>" at the end of the text or a line break, else
  // "Expected c but instead found <token> in <context>". The kind 0 (end of
  // text) is named "end of text".
  [[noreturn]] void ExpectedTokenError(char ExpectedToken);
  [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved = false);
  [[noreturn]] void InvalidExpressionError(bool Saved = false);

  // ---- Grammar ----------------------------------------------------------------

  // Each level parses from the current token and returns a new tree owned by
  // the caller; the current token is then the first one that does not continue
  // the expression. On an error nothing built is left behind. Primaries nest
  // at most 256 deep and trees (chains of operators included) reach at most
  // 4096 levels; deeper text is refused as an invalid expression.
  TExpTokenPtr ParseExpression1(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression2(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression3(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression4(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression5(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression6(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression7(TParseOptions ParseOptions);
  TExpTokenPtr ParseExpression8(TParseOptions ParseOptions);
  // An SQL data type name into FieldToken's data type, subtype and size
  // arguments (1 and 2). False without consuming anything when no type name
  // stands there and IgnoreMissing is set.
  bool ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions ParseOptions, bool IgnoreMissing);
  // Raises the invalid-expression error at the saved token when Token is the
  // all-columns column *.
  void CheckNotAllFields(const TExpToken* Token);

  // A whole cursor filter: sets the text (line 1, column 1), parses one
  // expression with the filter's modifiers and refuses any token left after
  // it with the expected-token error for the end of text.
  TExpTokenPtr ParseFilterExpression(std::string_view Text);

  // ---- Properties -------------------------------------------------------------

  void* Owner() const { return FOwner; }
  const AnsiString& Expression() const { return FExpression; }
  int32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const { return static_cast<int32_t>(FTokenPtr - FLinePtr) + FColumnOffset; }
  int32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
  int32_t CurSaveTokenColumn() const;
  void* ObjectContext() const { return FObjectContext; }
  void SetObjectContext(void* Value) { FObjectContext = Value; }

  // The SQL statement that owns this parser: receives the ? parameters and
  // parses sub-selects. nullptr for a cursor's parser (not owned).
  TSqlParserServices* Statement() const { return FStatement; }
  void SetStatement(TSqlParserServices* Value) { FStatement = Value; }
  // Where custom functions are looked up; nullptr: none (not owned).
  TCustomFunctionCatalog* CustomFunctions() const { return FCustomFunctions; }
  void SetCustomFunctions(TCustomFunctionCatalog* Value) { FCustomFunctions = Value; }

 private:
  // Positions are offsets into FExpression, whose terminator is always readable.
  static constexpr size_t kNoMark = static_cast<size_t>(-1);

  unsigned char At(size_t Pos) const { return Pos < FExpression.size() ? static_cast<unsigned char>(FExpression[Pos]) : 0; }
  void StepLineBreak();
  // Puts the line and line start back on the current token's line.
  void LocateCurrentToken();  // one step over the character at FPtr, counting a line break
  // A string literal longer than kMaxStringLiteralLength characters is
  // refused where it passes that length, before the rest of it is read.
  void ScanDelimited(char Kind, char Close, bool Doubled);
  // The current identifier equals Value, case ignored (as SameTextAnsi compares).
  bool IdentifierIs(std::string_view Value) const;
  [[noreturn]] void RaiseParseError(const AnsiString& Message, int32_t Line, int32_t Column);

  // Grammar helpers (exprgrammar.cpp).
  TExpTokenPtr ParseIdentifier(TParseOptions ParseOptions);
  TExpTokenPtr ParseColumn(TParseOptions ParseOptions);
  // A column or table name as the current token writes it: its value without
  // blanks at either end.
  AnsiString TokenName() const;
  TExpTokenPtr ParseBuiltInFunction(TParseOptions ParseOptions);
  TExpTokenPtr ParseCase(TParseOptions ParseOptions);
  TExpTokenPtr ParseSubSelect();
  TExpTokenPtr ParseCustomFunction(TParseOptions ParseOptions);
  TExpTokenPtr ParsePredicate(TExpTokenPtr Left, TParseOptions ParseOptions);
  // Reads the separator Keyword or ",", else the expected-expression error naming Words.
  void SkipSymbolOrComma(std::string_view Keyword, std::string_view Words);
  // Reads the optional "( )" of functions that may stand without parentheses.
  void SkipOptionalEmptyParentheses();

  // Deepest nesting of primaries (parentheses, function arguments, signs),
  // which bounds the parser's own recursion, and deepest tree, which bounds
  // the recursion of everything that walks the tree afterwards.
  static constexpr int32_t kMaxNestingDepth = 256;
  static constexpr int32_t kMaxTreeDepth = 4096;
  class TTreeDepth;

  void* FOwner;
  int32_t FNestingDepth = 0;
  int32_t FTreeDepth = 0;
  TSqlParserServices* FStatement = nullptr;
  TCustomFunctionCatalog* FCustomFunctions = nullptr;
  void* FObjectContext = nullptr;
  AnsiString FExpression;
  size_t FPtr = 0;
  size_t FTokenPtr = 0;
  size_t FSaveTokenPtr = kNoMark;
  char FToken = tkEnd;
  // The current identifier is made of ASCII letters, digits and underscores
  // only: a keyword of such characters equals it exactly when it is the same
  // word without case, which IdentifierIs decides without the collation.
  bool FTokenPlain = false;
  // The current identifier's first byte without case when it is a name
  // character (letter, digit, underscore), else 0.
  unsigned char FTokenLead = 0;
  size_t FStringPtr = 0;
  size_t FStatementPtr = kNoMark;
  size_t FExpressionPtr = kNoMark;
  size_t FLastPtr = 0;
  int32_t FCurLine = 1;
  size_t FLinePtr = 0;
  int32_t FCurSaveTokenLine = 1;
  size_t FSaveLinePtr = 0;
  int32_t FColumnOffset = 1;
  int32_t FSaveColumnOffset = 1;
  int32_t FFirstLine = 1;
  int32_t FFirstColumnOffset = 1;
};

}  // namespace kelvor
