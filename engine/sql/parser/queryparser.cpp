// The statement level of the SQL parser: the dispatch on the first keywords,
// the error context, the end of a statement, table names, and the small
// clauses several statements share (trailing SELECT options, COMMIT clause,
// IF [NOT] EXISTS, integers, column references, constant strings).
#include "sql/parser/queryparser.h"

#include <cassert>
#include <charconv>

#include "expressions/evaluate.h"
#include "expressions/expverify.h"
#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/locales.h"

namespace kelvor {

namespace {

AnsiString UpperAscii(AnsiString Text) {
  for (char& c : Text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Text;
}

// The integer value of an integer literal, when it fits 32 bits.
bool IntegerLiteral(const AnsiString& Text, int32_t& Value) {
  const char* last = Text.data() + Text.size();
  const auto [end, error] = std::from_chars(Text.data(), last, Value);
  return error == std::errc() && end == last;
}

// The type checker's column binder while a constant is parsed: no column is known.
bool RefuseColumn(void*, TExpToken&) { return false; }

// What a statement nested in another changes in the shared parser and type
// checker (statement mark, error contexts, the query columns belong to),
// put back when it ends, also on an error.
class TNestedStatementScope {
 public:
  TNestedStatementScope(TExpressionParser& Parser, TExpressionVerifier& Verifier, TDataQuery& Query)
      : FParser(Parser),
        FVerifier(Verifier),
        FStatementMark(Parser.StatementMark()),
        FParserContext(Parser.ErrorContext()),
        FVerifierContext(Verifier.ErrorContext()),
        FObjectContext(Parser.ObjectContext()) {
    FParser.SetObjectContext(&Query);
  }
  ~TNestedStatementScope() {
    FParser.RestoreStatementMark(FStatementMark);
    FParser.SetErrorContext(FParserContext);
    FVerifier.SetErrorContext(FVerifierContext);
    FParser.SetObjectContext(FObjectContext);
  }
  TNestedStatementScope(const TNestedStatementScope&) = delete;
  TNestedStatementScope& operator=(const TNestedStatementScope&) = delete;

 private:
  TExpressionParser& FParser;
  TExpressionVerifier& FVerifier;
  size_t FStatementMark;
  AnsiString FParserContext;
  AnsiString FVerifierContext;
  void* FObjectContext;
};

}  // namespace

// The query model's parse: one parser object per query.
void TDataQuery::ParseQuery(TDataQuery* CallingQuery) {
  if (Run.IsOpen) return;
  // A statement keeps its parser and type checker as long as its query model.
  TExpressionParser* parser = FQueryStatement->ExpressionParser();
  TExpressionVerifier* verifier = FQueryStatement->ExpressionVerifier();
  assert(parser != nullptr && verifier != nullptr);
  TQueryParser(*this, *parser, *verifier).Parse(CallingQuery);
}

TQueryParser::TQueryParser(TDataQuery& Query, TExpressionParser& Parser, TExpressionVerifier& Verifier)
    : FQuery(Query), FParser(Parser), FVerifier(Verifier) {}

void TQueryParser::Parse(TDataQuery* CallingQuery) {
  FQuery.SetParentQuery(CallingQuery);
  if (CallingQuery == nullptr) {
    FParser.SetObjectContext(&FQuery);
    ParseStatement();
    return;
  }
  // Each nested query adds a few frames of recursion: bound them.
  if (FQuery.NestingLevel() > TDataQuery::kMaxQueryNesting) FParser.InvalidExpressionError(false);
  TNestedStatementScope scope(FParser, FVerifier, FQuery);
  ParseStatement();
}

// ---- Dispatch -------------------------------------------------------------------------------

void TQueryParser::ParseStatement() {
  struct TFirstWord {
    const char* Word;
    uint8_t Kind;
    bool Decides;  // the word alone decides the kind
  };
  static constexpr TFirstWord kFirstWords[] = {
      {"SELECT", qtSelect, true},          {"INSERT", qtInsert, true},
      {"UPDATE", qtUpdate, true},          {"DELETE", qtDelete, true},
      {"CREATE", qtNone, false},           {"ALTER", qtAlterTable, false},
      {"EMPTY", qtEmptyTable, false},      {"OPTIMIZE", qtOptimizeTable, false},
      {"EXPORT", qtExportTable, false},    {"IMPORT", qtImportTable, false},
      {"VERIFY", qtVerifyTable, false},    {"REPAIR", qtRepairTable, false},
      {"UPGRADE", qtUpgradeTable, false},  {"DROP", qtNone, false},
      {"RENAME", qtRenameTable, false},    {"START", qtStartTransaction, false},
      {"ROLLBACK", qtRollback, true},      {"COMMIT", qtCommit, true},
  };

  uint8_t kind = qtSelect;
  const TFirstWord* first = &kFirstWords[0];
  if (FParser.CheckToken('(')) {
    FParser.NextToken();
    FParser.MarkStatement();
    FParser.MarkExpression();
    FQuery.Parsed.UsingParentheses = true;
    if (!FParser.CheckTokenSymbol("SELECT")) FParser.ExpectedExpressionError("SELECT");
  } else {
    FParser.MarkStatement();
    FParser.MarkExpression();
    // A sub-select, a merge partner and the rows of an INSERT are queries:
    // another kind there would run without the result its caller reads.
    if (FQuery.ParentQuery() != nullptr && !FParser.CheckTokenSymbol("SELECT"))
      FParser.ExpectedExpressionError("SELECT");
    first = nullptr;
    for (const TFirstWord& word : kFirstWords) {
      if (FParser.CheckTokenSymbol(word.Word)) {
        first = &word;
        break;
      }
    }
    if (first == nullptr) {
      FParser.ExpectedExpressionError(
          "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
          "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
    }
    kind = first->Kind;
  }
  FParser.NextToken();
  if (!first->Decides) {
    kind = DecideKind(first->Word, first->Kind);
    FParser.NextToken();
  }
  FQuery.Parsed.QueryType = kind;
  // The text read so far, as written between the words (blanks, comments).
  SetErrorContext(UpperAscii(FParser.StatementAsString()));

  switch (kind) {
    case qtSelect: ParseSelect(); break;
    case qtInsert: ParseInsert(); break;
    case qtUpdate: ParseUpdate(); break;
    case qtDelete: ParseDelete(); break;
    case qtCreateTable: ParseCreateTable(); break;
    case qtAlterTable: ParseAlterTable(); break;
    case qtCreateIndex: ParseCreateIndex(); break;
    case qtDropIndex: ParseDropIndex(); break;
    case qtExportTable:
    case qtImportTable: ParseTransfer(); break;
    case qtStartTransaction: ParseStartTransaction(); break;
    case qtRollback: ParseRollback(); break;
    case qtCommit: ParseCommit(); break;
    default: ParseTableStatement(); break;
  }
  if (!FEnded) FQuery.Parsed.StatementText = FParser.StatementAsString();
}

// The second keyword after CREATE, DROP, START and the TABLE statements
// (TableKind); the caller reads it.
uint8_t TQueryParser::DecideKind(std::string_view FirstWord, uint8_t TableKind) {
  if (FirstWord == "CREATE") {
    if (FParser.CheckTokenSymbol("TABLE")) return qtCreateTable;
    if (FParser.CheckTokenSymbol("INDEX")) return qtCreateIndex;
    if (FParser.CheckTokenSymbol("UNIQUE")) {
      FUniqueIndex = true;
      return qtCreateIndex;
    }
    if (FParser.CheckTokenSymbol("NOCASE")) {
      FNoCaseIndex = true;
      return qtCreateIndex;
    }
    FParser.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE");
  }
  if (FirstWord == "DROP") {
    if (FParser.CheckTokenSymbol("TABLE")) return qtDropTable;
    if (FParser.CheckTokenSymbol("INDEX")) return qtDropIndex;
    FParser.ExpectedExpressionError("TABLE or INDEX");
  }
  if (FirstWord == "START") {
    if (!FParser.CheckTokenSymbol("TRANSACTION")) FParser.ExpectedExpressionError("TRANSACTION");
    return qtStartTransaction;
  }
  if (!FParser.CheckTokenSymbol("TABLE")) FParser.ExpectedExpressionError("TABLE");
  return TableKind;
}

void TQueryParser::SetErrorContext(const AnsiString& Words) {
  const AnsiString context = Words + " SQL statement";
  FParser.SetErrorContext(context);
  FVerifier.SetErrorContext(context);
}

void TQueryParser::ParseEndOfStatement() {
  FQuery.Parsed.StatementText = FParser.StatementAsString();
  FEnded = true;
  if (FParser.SkipToken(';')) return;
  if (FParser.CheckToken(tkEnd)) return;
  FParser.ExpectedExpressionError("end of statement");
}

AnsiString TQueryParser::ParseTableName() {
  if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("table name");
  AnsiString name = FParser.TokenAsString();
  FParser.NextToken();
  if (FParser.SkipToken('\\')) {
    if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("table name");
    name += "\\" + FParser.TokenAsString();
    FParser.NextToken();
  }
  return name;
}

// ---- Shared clauses ------------------------------------------------------------------------------

void TQueryParser::ParseSelectOptions() {
  if (SkipSymbol("TOP")) FQuery.Parsed.TopRows = ParseInteger();
  if (FParser.CheckTokenSymbol("LOCALE")) ParseLocale();
  if (FParser.CheckTokenSymbol("ENCRYPTED")) ParseEncryption();
  ParseJoinOptimizeOptions();
}

void TQueryParser::ParseJoinOptimizeOptions() {
  if (SkipSymbol("NOJOINOPTIMIZE")) FQuery.Parsed.NoJoinOptimizations = true;
  if (SkipSymbol("JOINOPTIMIZECOSTS")) FQuery.Parsed.JoinOptimizeCosts = true;
}

// LOCALE CODE integer (a valid locale identifier) or LOCALE constant (a
// locale's name, as a symbol).
void TQueryParser::ParseLocale() {
  FParser.NextToken();
  const TLocaleList& locales = FQuery.DataDirectory().DataEngine().LocaleList();
  int32_t localeID = 0;
  if (SkipSymbol("CODE")) {
    if (!FParser.CheckToken(tkInteger) || !IntegerLiteral(FParser.TokenLiteralString(), localeID) ||
        !TLocaleList::IsValidLocale(localeID)) {
      FParser.ExpectedExpressionError("locale code");
    }
  } else {
    if (!FParser.TokenIsSymbol() || !locales.IsValidLocaleConstant(FParser.TokenAsString())) {
      FParser.ExpectedExpressionError("locale constant");
    }
    localeID = locales.ConvertLocaleConstantToID(FParser.TokenAsString());
  }
  FParser.NextToken();
  FQuery.Parsed.LocaleID = localeID;
  FQuery.Parsed.LocaleIDSet = true;
}

// ENCRYPTED WITH 'password': an empty password leaves the table unencrypted.
void TQueryParser::ParseEncryption() {
  FParser.NextToken();
  RequireSymbol("WITH");
  if (!FParser.TokenIsString()) FParser.ExpectedExpressionError("String");
  FQuery.Parsed.EncryptionPassword = FParser.TokenAsString();
  FQuery.Parsed.Encrypted = !FQuery.Parsed.EncryptionPassword.empty();
  FQuery.Parsed.EncryptedSet = true;
  FParser.NextToken();
}

// COMMIT INTERVAL n [FLUSH] | COMMIT FLUSH, the current token being COMMIT.
void TQueryParser::ParseCommitClause() {
  FParser.NextToken();
  if (SkipSymbol("INTERVAL")) {
    FQuery.Parsed.CommitInterval = ParseInteger();
    FQuery.Parsed.CommitIntervalSet = true;
    if (SkipSymbol("FLUSH")) FQuery.Parsed.CommitFlush = true;
  } else if (SkipSymbol("FLUSH")) {
    FQuery.Parsed.CommitFlush = true;
  } else {
    FParser.ExpectedExpressionError("INTERVAL and/or FLUSH");
  }
}

bool TQueryParser::ParseIfExists() {
  if (!SkipSymbol("IF")) return false;
  RequireSymbol("EXISTS");
  return true;
}

bool TQueryParser::ParseIfNotExists() {
  if (!SkipSymbol("IF")) return false;
  RequireSymbol("NOT");
  RequireSymbol("EXISTS");
  return true;
}

int32_t TQueryParser::ParseInteger(std::string_view Expected, int32_t Max) {
  int32_t value = 0;
  if (!FParser.CheckToken(tkInteger) || !IntegerLiteral(FParser.TokenLiteralString(), value) || value > Max) {
    FParser.ExpectedExpressionError(Expected);
  }
  FParser.NextToken();
  return value;
}

TExpTokenPtr TQueryParser::ParseColumnReference(TParseOptions Options) {
  TExpTokenPtr column = FParser.ParseExpression8(Options);
  FVerifier.CheckFieldTokenType(*column);
  return column;
}

void TQueryParser::ParseUpdateValue(TParseOptions Options) {
  auto value = std::make_unique<TUpdateValue>(FQuery);
  FParser.MarkExpression();
  value->ExpressionTokens = FParser.ParseExpression1(Options);
  value->ExpressionLiteral = FParser.ExpressionAsString();
  FQuery.Parsed.UpdateValues.push_back(std::move(value));
}

uint8_t TQueryParser::ParseKeywordChoice(std::span<const TKeywordValue> Choices, std::string_view Expected) {
  for (const TKeywordValue& choice : Choices) {
    if (SkipSymbol(choice.Word)) return choice.Value;
  }
  FParser.ExpectedExpressionError(Expected);
}

AnsiString TQueryParser::ParseConstantString() {
  TExpTokenPtr value = FParser.ParseExpression5(TParseOptions{});
  return EvaluateConstantString(*value);
}

AnsiString TQueryParser::EvaluateConstantString(TExpToken& Value) {
  // No column is known while a constant is checked.
  struct TRefuseColumns {
    TExpressionVerifier& Verifier;
    explicit TRefuseColumns(TExpressionVerifier& V) : Verifier(V) { Verifier.SetFieldCallback(nullptr, RefuseColumn); }
    ~TRefuseColumns() { Verifier.SetFieldCallback(nullptr, nullptr); }
  } refuse(FVerifier);
  FVerifier.VerifyExpression(Value, false, false);
  FVerifier.CheckTypes(Value, {fldString}, {0}, false);
  EvaluateExpression(Value, nullptr, nullptr, static_cast<uint32_t>(FQuery.Parsed.LocaleID));
  return Value.IsNull ? AnsiString() : AnsiString(Value.StringValue());
}

bool TQueryParser::SkipSymbol(std::string_view Word) {
  if (!FParser.CheckTokenSymbol(Word)) return false;
  FParser.NextToken();
  return true;
}

void TQueryParser::RequireSymbol(std::string_view Word) {
  FParser.ErrorIfNotSymbol(Word);
  FParser.NextToken();
}

bool TQueryParser::CheckSymbolIn(TWordList Words) const {
  for (std::string_view word : Words) {
    if (FParser.CheckTokenSymbol(word)) return true;
  }
  return false;
}

void TQueryParser::ExpectedAt(int32_t Line, int32_t Column, const AnsiString& Found, std::string_view Expected) {
  TExpToken at;
  at.Line = Line;
  at.Column = Column;
  at.TokenLiteral = Found;
  FVerifier.ExpectedExpressionError(at, Expected);
}

}  // namespace kelvor
