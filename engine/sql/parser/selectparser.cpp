// The SELECT statement: the identity form, the select list, INTO, the FROM
// list with its joins, WHERE, GROUP BY, HAVING, ORDER BY, the trailing
// options and the UNION, INTERSECT and EXCEPT partners. The FROM list and
// WHERE serve UPDATE and DELETE too.
#include <utility>

#include "expressions/builtinfunctions.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "sql/parser/queryparser.h"

namespace kelvor {

namespace {

// Words that end an implicit alias of a SELECT's FROM table. FULL is among
// them so that a full outer join is refused at that word.
constexpr std::string_view kSelectAliasStops[] = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "ORDER", "GROUP", "HAVING", "TOP",
    "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "UNION", "INTERSECT", "EXCEPT",
    "COMMIT"};
// COMMIT (the last word) stops an alias only in the SELECT of an INSERT.
constexpr size_t kSelectAliasStopCount = std::size(kSelectAliasStops) - 1;
// ON has to follow a joined table, so only the words that may stand before its condition need to
// stop an alias here.
constexpr std::string_view kJoinAliasStops[] = {"EXCLUSIVE", "ON"};

// The table an UPDATE names and the first table of its FROM list are the
// same when their names agree, the data extension left out and case ignored.
bool SameTableName(const AnsiString& A, const AnsiString& B, const AnsiString& DataExtension) {
  // Both names go through the same steps, so with the extension ".dat" the names Orders and
  // orders.dat count as one table.
  return SameTextAnsi(RemoveFileExtension(BackslashPath(A), DataExtension),
                      RemoveFileExtension(BackslashPath(B), DataExtension));
}

}  // namespace

// SELECT itself has been read by ParseStatement. The clauses are tried in a fixed order, and an
// optional one whose keyword is absent reads nothing, so a clause written out of order surfaces as
// an error at a later check.
void TQueryParser::ParseSelect() {
  // SELECT @@IDENTITY: nothing else belongs to this form.
  if (FParser.SkipToken('@')) {
    FParser.ErrorIfNotSkipToken('@');
    RequireSymbol("IDENTITY");
    FQuery.Parsed.IdentityOnly = true;
    // The opening parenthesis was read by ParseStatement, so the closing one is due here.
    if (FQuery.Parsed.UsingParentheses) FParser.ErrorIfNotSkipToken(')');
    if (FQuery.Parsed.SubSelectType == stNone && FQuery.Parsed.MergeType == mtNone) ParseEndOfStatement();
    return;
  }
  // ALL is the default and leaves no trace in the query model.
  SkipSymbol("ALL");
  if (SkipSymbol("DISTINCT")) FQuery.Parsed.DistinctResult = true;
  ParseSelectList();

  if (FParser.CheckTokenSymbol("INTO")) {
    // Only the outermost query may name a result table; a sub-select, an INSERT's rows or a merge
    // partner has a parent and is refused.
    if (FQuery.ParentQuery() != nullptr) FParser.InvalidExpressionError(false);
    FParser.NextToken();
    FQuery.Parsed.ResultTableName = ParseTableName();
    FQuery.WantLiveResult = false;
  }
  RequireSymbol("FROM");
  // In INSERT ... SELECT * FROM t COMMIT FLUSH, the word COMMIT must not be taken as the alias of
  // t. In any other SELECT it may be one.
  const bool insertSelect = FQuery.Parsed.SubSelectType == stInsertSelect;
  ParseFromList(TWordList(kSelectAliasStops, insertSelect ? std::size(kSelectAliasStops) : kSelectAliasStopCount),
                nullptr, {});
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  // A partner leaves ORDER BY unread, because the ordering belongs to the merged result and is
  // read by the first query in ParseMerges.
  if (FQuery.Parsed.MergeType == mtNone) ParseOrderBy();
  ParseSelectOptions();
  if (FQuery.Parsed.UsingParentheses) FParser.ErrorIfNotSkipToken(')');
  // An explicit ORDER BY closes the query to partners, while the automatic one of a sub-select
  // does not. Partners never look for partners themselves, so A UNION B EXCEPT C becomes one flat
  // list on the first query.
  if (FQuery.Parsed.MergeType == mtNone && (!FQuery.Parsed.OrderedResult || FQuery.Parsed.AutoOrderedResult)) ParseMerges();
  // A nested query stops here without asking for the end of the statement, since the text of its
  // enclosing query may go on.
  if (FQuery.Parsed.SubSelectType == stNone && FQuery.Parsed.MergeType == mtNone) ParseEndOfStatement();
}

// ---- Select list ------------------------------------------------------------------------------

void TQueryParser::CheckListLength(size_t Count, size_t Limit, const TExpToken* Item, std::string_view What) {
  // Count includes the item just added: exactly Limit items pass, and item Limit + 1 is refused.
  if (Count <= Limit) return;
  // Without an item the position falls back to the current token, which lies after the entry.
  const int32_t line = Item != nullptr ? Item->Line : FParser.CurLine();
  const int32_t column = Item != nullptr ? Item->Column : FParser.CurColumn();
  FVerifier.GeneralError(
      line, column, "Maximum number of " + AnsiString(What) + " (" + std::to_string(Limit) + ") exceeded");
}

void TQueryParser::ParseSelectList() {
  // Room for a usual list at once, not grown column by column.
  FQuery.Parsed.ResultFields.reserve(16);
  do {
    ParseSelectItem();
    CheckListLength(FQuery.Parsed.ResultFields.size(), TDataQuery::kMaxResultColumns,
                    FQuery.Parsed.ResultFields.back()->ExpressionTokens.get(), "columns");
  } while (FParser.SkipToken(','));
  // The calculation must be tested too, because SetCalculationType copies the name of an
  // aggregate's column argument into the field, and an aggregate over "*" would otherwise look
  // like SELECT *.
  if (FQuery.Parsed.ResultFields.size() == 1 && FQuery.Parsed.ResultFields.front()->FieldName() == "*" &&
      FQuery.Parsed.ResultFields.front()->CalculationType == rcNone) {
    FQuery.Parsed.SelectAllColumns = true;
  }
}

void TQueryParser::ParseSelectItem() {
  auto column = std::make_unique<TResultField>(FQuery);
  TResultField& field = *column;
  // The column joins the list before it is filled. The reference stays valid because the list
  // holds pointers, and its growth does not move the column.
  FQuery.Parsed.ResultFields.push_back(std::move(column));

  FParser.MarkExpression();
  TExpTokenPtr item = FParser.ParseExpression1(poSelectColumn);
  // The text is taken before a column name is read, so it covers the item alone.
  AnsiString literal = FParser.ExpressionAsString();
  if (item->TokenType == etFIELD) {
    field.AliasName = item->SourceAlias;
    field.SetFieldName(item->FieldName);
    field.ExpressionLiteral = std::move(literal);
    field.ExpressionTokens = std::move(item);
  } else if (ExpressionHasAggregate(*item)) {
    FQuery.Parsed.HasAggregateCalcs = true;
    // SUM(a) is itself the result column. SUM(a) + 1 is an expression over a hidden column that
    // holds SUM(a).
    if (item->TokenType == etFUNC && IsAggregateOperator(item->TokenOperator)) {
      // The tree has to be moved in first, since SetCalculationType works on the field's
      // ExpressionTokens.
      field.ExpressionTokens = std::move(item);
      SetCalculationType(field, literal);
    } else {
      field.IsExpression = true;
      field.IsAggregateExpression = true;
      field.ExpressionLiteral = std::move(literal);
      FQuery.Parsed.HasExpressions = true;
      // The links set on the aggregate nodes survive the move below, which hands over the tree
      // without moving its nodes.
      AddHiddenAggregates(*item);
      field.ExpressionTokens = std::move(item);
    }
  } else {
    field.IsExpression = true;
    field.ExpressionLiteral = std::move(literal);
    FQuery.Parsed.HasExpressions = true;
    field.ExpressionTokens = std::move(item);
  }

  // The column's name: AS name, or a name standing right after the item.
  const bool named = SkipSymbol("AS");
  // Keywords are not reserved, so without these two tests SELECT a FROM t would name the column
  // FROM. After AS the tests are skipped and a name is required.
  if (named || (FParser.TokenIsSymbol() && !FParser.CheckTokenSymbol("INTO") && !FParser.CheckTokenSymbol("FROM"))) {
    TExpTokenPtr name = ParseColumnReference(poColumnAlias);
    field.ResultName = name->FieldName;
    field.AutoResultName = false;
  }
}

// ---- FROM list -----------------------------------------------------------------------------------

TSourceTable& TQueryParser::AddSourceTable(AnsiString* GivenName) {
  auto table = std::make_unique<TSourceTable>(FQuery);
  // The position is saved before ParseTableName reads on, so later errors can point to the start
  // of the name.
  table->Line = FParser.CurLine();
  table->Column = FParser.CurColumn();
  // Output positions count every table of the list, joined ones included.
  table->OutputOrder = static_cast<uint16_t>(FQuery.Parsed.SourceTables.size() + 1);
  const AnsiString name = ParseTableName();
  if (GivenName != nullptr) *GivenName = name;
  table->SetTableName(name);
  FQuery.Parsed.SourceTables.push_back(std::move(table));
  // The list owns the table on the heap, so callers may keep this reference, or a pointer to it,
  // while more tables are added.
  return *FQuery.Parsed.SourceTables.back();
}

// After AS any symbol is accepted, even a stop word: t AS left has the alias left, while t LEFT
// JOIN u has none. When no alias is found, no token is read.
AnsiString TQueryParser::ParseTableAlias(TWordList Stops) {
  if (SkipSymbol("AS")) {
    if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("table correlation name");
  } else if (!FParser.TokenIsSymbol() || CheckSymbolIn(Stops)) {
    return {};
  }
  AnsiString alias = FParser.TokenAsString();
  FParser.NextToken();
  return alias;
}

// Each pass handles one comma-separated entry with its joins. The parenthesis count is back at
// zero before a comma is accepted, so parentheses cannot span two entries.
void TQueryParser::ParseFromList(TWordList AliasStops, TSourceTable* UpdateTable, const AnsiString& UpdateTableName) {
  int32_t openParentheses = 0;
  bool first = true;
  do {
    if (!first) FQuery.Parsed.JoinedResult = true;
    while (FParser.SkipToken('(')) ++openParentheses;
    if (first && UpdateTable != nullptr) {
      // UPDATE ... FROM: the first reference names the updated table again.
      const int32_t line = FParser.CurLine();
      const int32_t column = FParser.CurColumn();
      const AnsiString name = ParseTableName();
      // The updated table is already a source table, so this reference is only compared with it
      // and not added a second time. The name has been read by now, which is why the error needs
      // the saved position.
      if (!SameTableName(name, UpdateTableName, FQuery.DataDirectory().DataEngine().DataExtension())) {
        ExpectedAt(line, column, name, "UPDATE table name");
      }
      const int32_t aliasLine = FParser.CurLine();
      const int32_t aliasColumn = FParser.CurColumn();
      const AnsiString alias = ParseTableAlias(AliasStops);
      // The alias may be left out here, but one that is given must agree with the alias of the
      // updated table.
      if (!alias.empty() && !SameTextAnsi(alias, UpdateTable->AliasName())) {
        ExpectedAt(aliasLine, aliasColumn, alias, "UPDATE table correlation name");
      }
      if (SkipSymbol("EXCLUSIVE")) UpdateTable->Exclusive = true;
    } else {
      TSourceTable& table = AddSourceTable();
      if (const AnsiString alias = ParseTableAlias(AliasStops); !alias.empty()) table.SetAliasName(alias);
      if (SkipSymbol("EXCLUSIVE")) table.Exclusive = true;
      // This has to follow SetAliasName, as aliases are what is compared: FROM t a, t b is
      // accepted.
      CheckDuplicateTableName(table.AliasName(), table);
    }
    first = false;
    ParseJoins(openParentheses);
    // ParseJoins returns at FULL because it is none of its join words, and the refusal happens
    // here.
    if (FParser.CheckTokenSymbol("FULL")) FParser.InvalidExpressionError(false);
    if (openParentheses > 0) FParser.ExpectedExpressionError(")");
  } while (FParser.SkipToken(','));
}

// OpenParentheses is the caller's count. After each ON condition only as many closing parentheses
// are read as the FROM list opened; a further one is left, as it may close the sub-select around
// this query.
void TQueryParser::ParseJoins(int32_t& OpenParentheses) {
  for (;;) {
    TJoinType joinType = jtInner;
    if (SkipSymbol("JOIN")) {
    } else if (SkipSymbol("INNER")) {
      RequireSymbol("JOIN");
    } else if (FParser.CheckTokenSymbol("LEFT") || FParser.CheckTokenSymbol("RIGHT")) {
      // The side must be noted before the token is read past.
      joinType = FParser.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
      FParser.NextToken();
      SkipSymbol("OUTER");
      RequireSymbol("JOIN");
    } else {
      return;
    }
    TSourceTable& table = AddSourceTable();
    if (const AnsiString alias = ParseTableAlias(kJoinAliasStops); !alias.empty()) table.SetAliasName(alias);
    if (SkipSymbol("EXCLUSIVE")) table.Exclusive = true;
    CheckDuplicateTableName(table.AliasName(), table);
    RequireSymbol("ON");
    auto join = std::make_unique<TJoinExpression>(FQuery);
    join->JoinType = joinType;
    // The pointer does not own the table; SourceTables does.
    join->TargetTable = &table;
    join->JoinTokens = FParser.ParseExpression1(poJoinOn);
    FQuery.Parsed.JoinExpressions.push_back(std::move(join));
    FQuery.Parsed.JoinedResult = true;
    while (OpenParentheses > 0 && FParser.SkipToken(')')) --OpenParentheses;
  }
}

// ---- Clauses ------------------------------------------------------------------------------------------

void TQueryParser::ParseWhere() {
  if (!SkipSymbol("WHERE")) return;
  FQuery.Parsed.WhereExpressionTokens = FParser.ParseExpression1(poWhere);
}

// ORDER BY 2 sets FieldNum to 2 and leaves the names unset, while ORDER BY Price sets FieldName
// and leaves FieldNum alone.
template <class TItem>
std::unique_ptr<TItem> TQueryParser::ParseColumnOrPosition() {
  auto item = std::make_unique<TItem>(FQuery);
  FParser.MarkExpression();
  TExpTokenPtr entry = FParser.ParseExpression8(poColumnAlias);
  item->ExpressionLiteral = FParser.ExpressionAsString();
  // This check comes first so that whatever is not a constant below can be treated as a column.
  FVerifier.CheckFieldConstantTokenType(*entry);
  if (entry->TokenType == etCONST) {
    FVerifier.CheckIntegerTypes(*entry, false);
    // A select-list position: 1 and up (it is checked against the list when
    // the statement is prepared); never cut to fit the position's 16 bits.
    const int64_t position =
        entry->DataType == fldLargeInt ? entry->ValueAs<int64_t>() : static_cast<int64_t>(IntegerValueOf(*entry));
    // The range is tested on the 64-bit value before the cast: 65537 would otherwise turn into
    // position 1. Zero and negative numbers are refused as well.
    if (position < 1 || position > UINT16_MAX) FVerifier.ExpectedExpressionError(*entry, "column number");
    item->FieldNum = static_cast<uint16_t>(position);
  } else {
    item->AliasName = entry->SourceAlias;
    item->FieldName = entry->FieldName;
  }
  item->ExpressionTokens = std::move(entry);
  return item;
}

void TQueryParser::ParseGroupBy() {
  if (!SkipSymbol("GROUP")) return;
  RequireSymbol("BY");
  FQuery.Parsed.GroupedResult = true;
  do {
    FQuery.Parsed.GroupByFields.push_back(ParseColumnOrPosition<TGroupByField>());
    CheckListLength(FQuery.Parsed.GroupByFields.size(), TDataQuery::kMaxGroupByColumns,
                    FQuery.Parsed.GroupByFields.back()->ExpressionTokens.get(), "GROUP BY columns");
  } while (FParser.SkipToken(','));
}

void TQueryParser::ParseHaving() {
  if (!SkipSymbol("HAVING")) return;
  FQuery.Parsed.HavingExpressionTokens = FParser.ParseExpression1(poHaving);
}

// This can run twice for one query: from ParseSelect, and again from ParseMerges after the last
// partner.
void TQueryParser::ParseOrderBy() {
  if (SkipSymbol("ORDER")) {
    RequireSymbol("BY");
    // An explicit ordering replaces the one added for a sub-select.
    if (FQuery.Parsed.AutoOrderedResult) {
      FQuery.Parsed.OrderByFields.clear();
      FQuery.Parsed.AutoOrderedResult = false;
    }
    FQuery.Parsed.OrderedResult = true;
    do {
      auto entry = ParseColumnOrPosition<TOrderByField>();
      // Ascending is the default, so ASC and ASCENDING are read without setting anything.
      if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) {
        entry->Descending = true;
      } else if (!SkipSymbol("ASC")) {
        SkipSymbol("ASCENDING");
      }
      FQuery.Parsed.OrderByFields.push_back(std::move(entry));
      CheckListLength(FQuery.Parsed.OrderByFields.size(), TDataQuery::kMaxOrderByColumns,
                      FQuery.Parsed.OrderByFields.back()->ExpressionTokens.get(), "ORDER BY columns");
    } while (FParser.SkipToken(','));
    // NOCASE stands once after the last entry and applies to the whole ordering.
    if (SkipSymbol("NOCASE")) FQuery.Parsed.OrderByCaseInsensitive = true;
    return;
  }
  // A sub-select without an ordering is ordered by its first column.
  if (FQuery.Parsed.SubSelectType == stSubSelect && !FQuery.Parsed.OrderedResult) {
    // The OrderedResult test above keeps a second call, made after the partners, from adding this
    // entry again.
    auto entry = std::make_unique<TOrderByField>(FQuery);
    entry->FieldNum = 1;
    FQuery.Parsed.OrderByFields.push_back(std::move(entry));
    FQuery.Parsed.OrderedResult = true;
    // The flag lets ParseSelect still accept partners and lets an ORDER BY after them replace this
    // entry.
    FQuery.Parsed.AutoOrderedResult = true;
    FQuery.Parsed.OrderByCaseInsensitive = false;
  }
}

// UNION, INTERSECT and EXCEPT [ALL | DISTINCT] partners; after the last, an
// ORDER BY and the trailing options of the merged result.
void TQueryParser::ParseMerges() {
  bool merged = false;
  for (;;) {
    TMergeType mergeType = mtNone;
    if (FParser.CheckTokenSymbol("UNION")) {
      mergeType = mtUnion;
    } else if (FParser.CheckTokenSymbol("INTERSECT")) {
      mergeType = mtIntersect;
    } else if (FParser.CheckTokenSymbol("EXCEPT")) {
      mergeType = mtExcept;
    } else {
      break;
    }
    FParser.NextToken();
    if (SkipSymbol("ALL")) {
      // This relies on TMergeType placing each ALL form directly after its plain form.
      mergeType = static_cast<TMergeType>(mergeType + 1);
    } else {
      SkipSymbol("DISTINCT");
    }
    auto partner = std::make_unique<TDataQuery>(FQuery.QueryStatement());
    // The reference is taken now because the move into AddMergeQuery leaves partner empty.
    TDataQuery& query = *partner;
    query.WantLiveResult = true;
    // MergeType must be set before ParseQuery: the partner's ParseSelect reads it to leave ORDER
    // BY, further partners and the end of the statement to this query.
    query.Parsed.MergeType = mergeType;
    FQuery.AddMergeQuery(std::move(partner));
    // The partner shares the statement's expression parser, so it reads on from the current token,
    // and this loop resumes right after the partner's last clause.
    query.ParseQuery(&FQuery);
    merged = true;
  }
  // Without a partner, ParseSelect has already read the ordering and options, and they must not be
  // accepted a second time.
  if (!merged) return;
  ParseOrderBy();
  ParseSelectOptions();
}

}  // namespace kelvor
