// The definition statements: CREATE TABLE with its columns, attributes,
// primary key and table options; ALTER TABLE with its column and primary-key
// changes; CREATE INDEX.
#include <utility>

#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/text/stringroutines.h"
#include "sql/model/tablelocation.h"
#include "sql/parser/queryparser.h"

namespace kelvor {

namespace {

// Words that end the column list of CREATE TABLE, unless a data type
// follows: then the word is a column's name ("Text VARCHAR(20)").
constexpr std::string_view kColumnListEnds[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION",
                                                "BLOB", "LOCALE", "ENCRYPTED", "USER"};
// Words that follow a REDEFINE'd column where no new name stands (one with
// a data type after it is the new name).
constexpr std::string_view kRedefineFollowers[] = {
    "AT",    "DESCRIPTION", "NOT",   "NULLABLE", "DEFAULT", "MIN",    "MINIMUM",   "MAX",  "MAXIMUM",
    "CHARCASE", "COMPRESS", "TEXT",  "STOP",     "SPACE",   "INCLUDE", "INDEX",    "BLOB", "LOCALE",
    "ENCRYPTED", "USER",    "LAST",  "NOBACKUP"};
constexpr std::string_view kPrimaryKeyStarts[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
constexpr TKeywordValue kCharCases[] = {
    {"UPPER", fcUpperCase}, {"LOWER", fcLowerCase}, {"NOCHANGE", fcNoChange}};
constexpr TKeywordValue kCompressions[] = {
    {"FULL", kcBoth}, {"DUPBYTE", kcDuplicates}, {"TRAILBYTE", kcTrailingZeros}, {"NONE", kcNone}};
// The words a DEFAULT, MIN or MAX value may be.
constexpr std::string_view kValueWords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                            "CURRENT_GUID", "TRUE",         "FALSE"};

}  // namespace

// CREATE TABLE [IF NOT EXISTS] table ( column-def {, column-def} [primary-key] table-options )
void TQueryParser::ParseCreateTable() {
  FQuery.Parsed.OnlyIfNotExists = ParseIfNotExists();
  FQuery.Parsed.ResultTableName = ParseTableName();
  FParser.ErrorIfNotSkipToken('(');
  // Attributes follow a column only where no "," does; a "," after the last
  // column may lead to the table options.
  while (!(CheckSymbolIn(kColumnListEnds) && !FParser.NextTokenIsDataType()) && !FParser.CheckToken(')')) {
    auto column = std::make_unique<TCreateField>(FQuery);
    TCreateField& field = *column;
    FQuery.Parsed.CreateFields.push_back(std::move(column));
    ParseColumnDefinition(field, true);
    CheckDefinitionLimit(FQuery.Parsed.CreateFields.size(), TDataQuery::kMaxResultColumns, KELVOR_FLDLIMIT);
    if (!FParser.CheckToken(',')) ParseColumnAttributes(field);
    if (!FParser.SkipToken(',')) break;
  }
  if (CheckSymbolIn(kPrimaryKeyStarts)) {
    TCreateIndex& index = NewCreateIndex();
    ParsePrimaryKey(index);
  }
  ParseTableOptions();
  FParser.ErrorIfNotSkipToken(')');
  ParseEndOfStatement();
}

// ALTER TABLE [IF EXISTS] table [change {, change}] table-options [NOBACKUP]
void TQueryParser::ParseAlterTable() {
  FQuery.Parsed.OnlyIfExists = ParseIfExists();
  FQuery.Parsed.ResultTableName = ParseTableName();
  while (FParser.CheckTokenSymbol("ADD") || FParser.CheckTokenSymbol("REDEFINE") || FParser.CheckTokenSymbol("DROP")) {
    const bool add = FParser.CheckTokenSymbol("ADD");
    const bool redefine = FParser.CheckTokenSymbol("REDEFINE");
    FParser.NextToken();
    if ((add || redefine) && CheckSymbolIn(kPrimaryKeyStarts)) {
      TCreateIndex& index = NewCreateIndex();
      index.AddIndex = add;
      index.RedefineIndex = redefine;
      ParsePrimaryKey(index);
    } else if (!add && !redefine && (FParser.CheckTokenSymbol("CONSTRAINT") || FParser.CheckTokenSymbol("PRIMARY"))) {
      // DROP [CONSTRAINT name] PRIMARY KEY
      TCreateIndex& index = NewCreateIndex();
      index.DropIndex = true;
      index.Primary = true;
      if (SkipSymbol("CONSTRAINT")) FParser.NextToken();
      RequireSymbol("PRIMARY");
      RequireSymbol("KEY");
    } else {
      auto column = std::make_unique<TCreateField>(FQuery);
      TCreateField& field = *column;
      FQuery.Parsed.CreateFields.push_back(std::move(column));
      SkipSymbol("COLUMN");
      if (add) {
        field.AddField = true;
        field.OnlyIfNotExists = ParseIfNotExists();
        ParseColumnDefinition(field, true);
      } else if (redefine) {
        field.RedefineField = true;
        field.OnlyIfExists = ParseIfExists();
        ParseColumnDefinition(field, false);
        // A token that is none of the followers is the column's new name.
        if (!FParser.CheckToken(tkEnd) && !FParser.CheckToken(';') && !FParser.CheckToken(',') &&
            !(CheckSymbolIn(kRedefineFollowers) && !FParser.NextTokenIsDataType())) {
          FParser.MarkExpression();
          TExpTokenPtr name = ParseColumnReference(TParseOptions{});
          field.NewFieldName = name->FieldName;
          field.NewExpressionLiteral = FParser.ExpressionAsString();
          field.NewExpressionTokens = std::move(name);
          ParseColumnType(field, false);
        }
      } else {
        field.DropField = true;
        field.OnlyIfExists = ParseIfExists();
        ParseNamedColumn(field, TParseOptions{});
      }
      if ((add || redefine) && !FParser.CheckToken(',')) {
        if (SkipSymbol("AT")) field.AtPos = static_cast<uint16_t>(ParseInteger("Integer", UINT16_MAX));
        ParseColumnAttributes(field);
      }
    }
    if (!FParser.SkipToken(',')) break;
  }
  ParseTableOptions();
  if (SkipSymbol("NOBACKUP")) FQuery.Parsed.NoBackups = true;
  ParseEndOfStatement();
}

// CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] index ON table index-columns [index-options]
void TQueryParser::ParseCreateIndex() {
  TCreateIndex& index = NewCreateIndex();
  index.Unique = FUniqueIndex;
  index.CaseInsensitive = FNoCaseIndex;
  if (SkipSymbol("UNIQUE")) index.Unique = true;
  if (SkipSymbol("NOCASE")) index.CaseInsensitive = true;
  if (index.Unique || index.CaseInsensitive) RequireSymbol("INDEX");
  FQuery.Parsed.OnlyIfNotExists = ParseIfNotExists();
  if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("index name");
  index.IndexName = FParser.TokenAsString();
  FParser.NextToken();
  RequireSymbol("ON");
  FQuery.Parsed.ResultTableName = ParseTableName();
  ParseIndexColumns(index);
  ParseIndexOptions(index);
  ParseEndOfStatement();
}

// ---- Columns ------------------------------------------------------------------------------------

void TQueryParser::ParseColumnDefinition(TCreateField& Field, bool TypeRequired) {
  ParseNamedColumn(Field, TParseOptions{});
  ParseColumnType(Field, TypeRequired);
}

bool TQueryParser::ParseColumnType(TCreateField& Field, bool TypeRequired) {
  TExpToken type;
  type.Line = FParser.CurLine();
  type.Column = FParser.CurColumn();
  type.TokenLiteral = FParser.TokenLiteralString();
  if (!FParser.ParseDataTypeExpression(&type, TParseOptions{}, !TypeRequired)) return false;
  FVerifier.VerifyDataTypeToken(type);
  Field.DataType = type.DataType;
  Field.SubType = type.SubType;
  Field.Length = 0;
  Field.Decimals = 0;
  // A string's size holds its closing zero byte.
  if (type.DataType == fldString) Field.Length = static_cast<uint16_t>(type.DataSize() - 1);
  if (type.DataType == fldBytes || type.DataType == fldVarBytes) Field.Length = static_cast<uint16_t>(type.DataSize());
  if (type.DataType == fldBcd) Field.Decimals = type.DataDecimals;
  return true;
}

// [DESCRIPTION text] [NOT NULL | NULLABLE] [PRIMARY KEY | UNIQUE] [DEFAULT value]
// [(MIN | MINIMUM) value] [(MAX | MAXIMUM) value] [CHARCASE (UPPER | LOWER | NOCHANGE)]
// [COMPRESS integer], each in this order.
void TQueryParser::ParseColumnAttributes(TCreateField& Field) {
  if (SkipSymbol("DESCRIPTION")) {
    Field.Description = FParser.TokenAsString();
    Field.DescriptionSet = true;
    FParser.NextToken();
  }
  if (SkipSymbol("NOT")) {
    RequireSymbol("NULL");
    Field.Required = true;
    Field.RequiredSet = true;
  } else if (SkipSymbol("NULLABLE")) {
    Field.Required = false;
    Field.RequiredSet = true;
  }
  if (FParser.CheckTokenSymbol("PRIMARY") || FParser.CheckTokenSymbol("UNIQUE")) {
    TCreateIndex& index = NewCreateIndex();
    if (SkipSymbol("PRIMARY")) {
      RequireSymbol("KEY");
      index.Primary = true;
    } else {
      FParser.NextToken();
      index.Unique = true;
      index.IndexName = Field.FieldName;
    }
    auto column = std::make_unique<TCreateIndexField>(FQuery);
    column->FieldName = Field.FieldName;
    column->ExpressionLiteral = Field.ExpressionLiteral;
    column->ExpressionTokens = CopyExpressionWithPositions(Field.ExpressionTokens.get());
    index.FieldsList.push_back(std::move(column));
  }
  if (SkipSymbol("DEFAULT")) {
    Field.DefaultValue = ParseAttributeValue("default expression");
    Field.DefaultValueSet = true;
  }
  if (SkipSymbol("MIN") || SkipSymbol("MINIMUM")) {
    Field.MinimumValue = ParseAttributeValue("minimum expression");
    Field.MinimumValueSet = true;
  }
  if (SkipSymbol("MAX") || SkipSymbol("MAXIMUM")) {
    Field.MaximumValue = ParseAttributeValue("maximum expression");
    Field.MaximumValueSet = true;
  }
  if (SkipSymbol("CHARCASE")) {
    Field.CharCase = ParseKeywordChoice(kCharCases, "UPPER, LOWER, or NOCHANGE");
    Field.CharCaseSet = true;
  }
  if (SkipSymbol("COMPRESS")) {
    Field.Compression = static_cast<uint8_t>(ParseInteger("Integer", UINT8_MAX));
    Field.CompressionSet = true;
  }
}

// A DEFAULT, MIN or MAX value: CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP,
// CURRENT_GUID, TRUE, FALSE, a string, an integer, a float, or a sign and the
// token after it. Its text is kept: the sign, then the token's text.
AnsiString TQueryParser::ParseAttributeValue(std::string_view Expected) {
  AnsiString sign;
  if (FParser.CheckToken('-') || FParser.CheckToken('+')) {
    sign = FParser.TokenLiteralString();
    FParser.NextToken();
  } else if (!FParser.TokenIsString() && !FParser.CheckToken(tkInteger) && !FParser.CheckToken(tkFloat) &&
             !CheckSymbolIn(kValueWords)) {
    FParser.ExpectedExpressionError(Expected);
  }
  if (FParser.CheckToken(tkEnd)) FParser.ExpectedExpressionError(Expected);
  AnsiString value = sign + FParser.TokenAsString();
  FParser.NextToken();
  return value;
}

// ---- Indexes -------------------------------------------------------------------------------------

void TQueryParser::CheckDefinitionLimit(size_t Count, size_t Limit, uint16_t ErrorCode) {
  if (Count <= Limit) return;
  const TTableLocation location = LocateTable(FQuery.DataDirectory(), FQuery.Parsed.ResultTableName);
  FQuery.DataDirectory().DataEngine().RaiseError(
      ErrorCode, TErrorContext().WithTable(location.TableName).WithDatabase(location.DirectoryName));
}

TCreateIndex& TQueryParser::NewCreateIndex() {
  auto index = std::make_unique<TCreateIndex>(FQuery);
  index->Line = FParser.CurLine();
  index->Column = FParser.CurColumn();
  FQuery.Parsed.CreateIndexes.push_back(std::move(index));
  return *FQuery.Parsed.CreateIndexes.back();
}

void TQueryParser::ParsePrimaryKey(TCreateIndex& Index) {
  Index.Primary = true;
  if (SkipSymbol("CONSTRAINT")) FParser.NextToken();  // the constraint's name is not kept
  if (SkipSymbol("UNIQUE")) Index.Unique = true;
  if (SkipSymbol("NOCASE")) Index.CaseInsensitive = true;
  RequireSymbol("PRIMARY");
  RequireSymbol("KEY");
  ParseIndexColumns(Index);
  ParseIndexOptions(Index);
}

// ( column [ASC | ASCENDING | DESC | DESCENDING] {, ...} )
void TQueryParser::ParseIndexColumns(TCreateIndex& Index) {
  FParser.ErrorIfNotSkipToken('(');
  do {
    auto column = std::make_unique<TCreateIndexField>(FQuery);
    ParseNamedColumn(*column, TParseOptions{});
    if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) {
      column->Descending = true;
    } else if (!SkipSymbol("ASC")) {
      SkipSymbol("ASCENDING");
    }
    Index.FieldsList.push_back(std::move(column));
    CheckDefinitionLimit(Index.FieldsList.size(), kMaxKeyFields, KELVOR_INDEXLIMIT);
  } while (FParser.SkipToken(','));
  FParser.ErrorIfNotSkipToken(')');
}

// [COMPRESS (FULL | DUPBYTE | TRAILBYTE | NONE)] [NOKEYSTATS]
void TQueryParser::ParseIndexOptions(TCreateIndex& Index) {
  if (SkipSymbol("COMPRESS")) {
    Index.CompressionLevel = ParseKeywordChoice(kCompressions, "FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  if (SkipSymbol("NOKEYSTATS")) Index.NoKeyStats = true;
}

// ---- Table options ----------------------------------------------------------------------------------

// [TEXT INDEX ( [column {, column}] ) [STOP WORDS s] [SPACE CHARS s] [INCLUDE CHARS s]]
// [DESCRIPTION text] [INDEX PAGE SIZE n] [BLOB BLOCK SIZE n] [LOCALE ...]
// [ENCRYPTED WITH 'password'] [USER (MAJOR | MINOR) VERSION n] (twice at most)
// [LAST AUTOINC n], each in this order.
void TQueryParser::ParseTableOptions() {
  if (SkipSymbol("TEXT")) {
    const int32_t line = FParser.CurLine();
    const int32_t column = FParser.CurColumn();
    RequireSymbol("INDEX");
    FQuery.Parsed.CreateTextIndex = std::make_unique<TCreateIndex>(FQuery);
    TCreateIndex& index = *FQuery.Parsed.CreateTextIndex;
    index.TextIndex = true;
    index.Line = line;
    index.Column = column;
    FParser.ErrorIfNotSkipToken('(');
    if (!FParser.CheckToken(')')) {
      do {
        auto field = std::make_unique<TCreateIndexField>(FQuery);
        ParseNamedColumn(*field, TParseOptions{});
        index.FieldsList.push_back(std::move(field));
        CheckDefinitionLimit(index.FieldsList.size(), kMaxKeyFields, KELVOR_INDEXLIMIT);
      } while (FParser.SkipToken(','));
    }
    FParser.ErrorIfNotSkipToken(')');
    if (SkipSymbol("STOP")) {
      RequireSymbol("WORDS");
      FQuery.Parsed.StopWords.clear();
      SplitDelimitedText(ParseConstantString(), ' ', FQuery.Parsed.StopWords);
      std::erase(FQuery.Parsed.StopWords, AnsiString());
      FQuery.Parsed.StopWordsSet = true;
    }
    if (SkipSymbol("SPACE")) {
      RequireSymbol("CHARS");
      FQuery.Parsed.SpaceChars = StringToCharSet(ParseConstantString());
      FQuery.Parsed.SpaceCharsSet = true;
    }
    if (SkipSymbol("INCLUDE")) {
      RequireSymbol("CHARS");
      FQuery.Parsed.IncludeChars = StringToCharSet(ParseConstantString());
      FQuery.Parsed.IncludeCharsSet = true;
    }
  }
  if (SkipSymbol("DESCRIPTION")) {
    FQuery.Parsed.Description = FParser.TokenAsString();
    FQuery.Parsed.DescriptionSet = true;
    FParser.NextToken();
  }
  if (SkipSymbol("INDEX")) {
    RequireSymbol("PAGE");
    RequireSymbol("SIZE");
    FQuery.Parsed.IndexPageSize = ParseInteger();
    FQuery.Parsed.IndexPageSizeSet = true;
  }
  if (SkipSymbol("BLOB")) {
    RequireSymbol("BLOCK");
    RequireSymbol("SIZE");
    FQuery.Parsed.BlobBlockSize = ParseInteger();
    FQuery.Parsed.BlobBlockSizeSet = true;
  }
  if (FParser.CheckTokenSymbol("LOCALE")) ParseLocale();
  if (FParser.CheckTokenSymbol("ENCRYPTED")) ParseEncryption();
  for (int versions = 0; versions < 2 && SkipSymbol("USER"); ++versions) {
    const bool major = FParser.CheckTokenSymbol("MAJOR");
    if (!major && !FParser.CheckTokenSymbol("MINOR")) FParser.ExpectedExpressionError("MAJOR or MINOR");
    FParser.NextToken();
    RequireSymbol("VERSION");
    const auto version = static_cast<uint16_t>(ParseInteger("Integer", UINT16_MAX));
    if (major) {
      FQuery.Parsed.UserMajorVersion = version;
      FQuery.Parsed.UserMajorVersionSet = true;
    } else {
      FQuery.Parsed.UserMinorVersion = version;
      FQuery.Parsed.UserMinorVersionSet = true;
    }
  }
  if (SkipSymbol("LAST")) {
    RequireSymbol("AUTOINC");
    FQuery.Parsed.LastAutoInc = ParseInteger();
    FQuery.Parsed.StructureAltered = true;
  }
}

}  // namespace kelvor
