// The data-change statements: INSERT (VALUES or a SELECT), UPDATE with its
// optional FROM list, DELETE, and their COMMIT INTERVAL / FLUSH clause.
#include <utility>

#include "expressions/expverify.h"
#include "sql/parser/queryparser.h"

namespace kelvor {

namespace {

constexpr std::string_view kInsertAliasStops[] = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::string_view kUpdateAliasStops[] = {"EXCLUSIVE", "SET"};
// Words that end an implicit alias in the FROM list of UPDATE and DELETE.
// FULL is among them so that a full outer join is refused at that word.
constexpr std::string_view kChangeFromAliasStops[] = {"EXCLUSIVE", "LEFT",  "RIGHT",          "INNER",
                                                       "JOIN",      "FULL",  "WHERE",          "COMMIT",
                                                       "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS"};

}  // namespace

// INSERT INTO table [[AS] alias] [EXCLUSIVE] [(column, ...)]
//   (VALUES (value, ...) | select) [commit-clause]
void TQueryParser::ParseInsert() {
  FQuery.WantLiveResult = true;
  RequireSymbol("INTO");
  TSourceTable& table = AddSourceTable();
  if (const AnsiString alias = ParseTableAlias(kInsertAliasStops); !alias.empty()) table.SetAliasName(alias);
  if (SkipSymbol("EXCLUSIVE")) table.Exclusive = true;

  // "(" straight before SELECT opens the SELECT: its ")" is read after it.
  bool selectInParentheses = false;
  bool columnList = false;
  if (FParser.SkipToken('(')) {
    if (FParser.CheckTokenSymbol("SELECT")) {
      selectInParentheses = true;
    } else {
      columnList = true;
      do {
        auto column = std::make_unique<TUpdateField>(FQuery);
        ParseNamedColumn(*column, poColumnAlias);
        FQuery.Parsed.UpdateFields.push_back(std::move(column));
      } while (FParser.SkipToken(','));
      FParser.ErrorIfNotSkipToken(')');
    }
  }
  if (!columnList) {
    // Every column of the table, in table order.
    auto all = std::make_unique<TUpdateField>(FQuery);
    all->FieldName = AnsiString("*");
    FQuery.Parsed.UpdateFields.push_back(std::move(all));
  }

  if (!selectInParentheses && SkipSymbol("VALUES")) {
    FParser.ErrorIfNotSkipToken('(');
    do {
      ParseUpdateValue(poInsertValue);
    } while (FParser.SkipToken(','));
    FParser.ErrorIfNotSkipToken(')');
  } else if (FParser.CheckTokenSymbol("SELECT")) {
    auto select = std::make_unique<TDataQuery>(FQuery.QueryStatement());
    TDataQuery& query = *select;
    query.Parsed.SubSelectType = stInsertSelect;
    query.WantLiveResult = true;
    FQuery.AddSubQuery(std::move(select));
    query.ParseQuery(&FQuery);
    if (selectInParentheses) FParser.ErrorIfNotSkipToken(')');
  } else {
    FParser.ExpectedExpressionError("VALUES or SELECT");
  }
  if (FParser.CheckTokenSymbol("COMMIT")) ParseCommitClause();
  ParseEndOfStatement();
}

// UPDATE table [[AS] alias] [EXCLUSIVE] SET column = value {, column = value}
//   [FROM from-list] [WHERE condition] [commit-clause] [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS]
void TQueryParser::ParseUpdate() {
  FQuery.WantLiveResult = true;
  AnsiString tableName;
  TSourceTable& table = AddSourceTable(&tableName);
  if (const AnsiString alias = ParseTableAlias(kUpdateAliasStops); !alias.empty()) table.SetAliasName(alias);
  if (SkipSymbol("EXCLUSIVE")) table.Exclusive = true;
  RequireSymbol("SET");
  do {
    auto column = std::make_unique<TUpdateField>(FQuery);
    ParseNamedColumn(*column, poColumnAlias);
    FQuery.Parsed.UpdateFields.push_back(std::move(column));
    FParser.ErrorIfNotSkipToken('=');
    ParseUpdateValue(poUpdateValue);
  } while (FParser.SkipToken(','));
  if (SkipSymbol("FROM")) ParseFromList(kChangeFromAliasStops, &table, tableName);
  ParseWhere();
  if (FParser.CheckTokenSymbol("COMMIT")) ParseCommitClause();
  ParseJoinOptimizeOptions();
  ParseEndOfStatement();
}

// DELETE FROM from-list [WHERE condition] [commit-clause] [NOJOINOPTIMIZE]
//   [JOINOPTIMIZECOSTS]; rows are deleted from the first table.
void TQueryParser::ParseDelete() {
  FQuery.WantLiveResult = true;
  RequireSymbol("FROM");
  ParseFromList(kChangeFromAliasStops, nullptr, {});
  ParseWhere();
  if (FParser.CheckTokenSymbol("COMMIT")) ParseCommitClause();
  ParseJoinOptimizeOptions();
  ParseEndOfStatement();
}

}  // namespace kelvor
