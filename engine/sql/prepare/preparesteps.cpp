// Preparation steps shared by the statement kinds that read tables (see
// preparesteps.h).
#include "sql/prepare/preparesteps.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "sql/joins/joinreduction.h"
#include "sql/joins/sourcerows.h"
#include "sql/model/columnbinding.h"
#include "sql/optimizer/joinsetup.h"
#include "sql/optimizer/wheresplit.h"

namespace kelvor {

namespace {

TExpressionVerifier& Verifier(const TDataQuery& Query) { return *Query.QueryStatement().ExpressionVerifier(); }

// HAVING after its aggregates became result columns: every column is a
// result column (aggregates allowed).
bool BindResultColumn(void* ClientData, TExpToken& Field) {
  const TDataQuery& query = *static_cast<const TDataQuery*>(ClientData);
  const TResultField* column = query.FindResultColumn(true, Field.FieldName, Field.SourceAlias);
  if (column == nullptr) return false;
  Field.DataSource = nullptr;
  Field.SourceAlias = column->AliasName;
  Field.FieldNumber = column->ResultNum;
  Field.DataType = column->ResultDataType;
  Field.SubType = column->ResultSubType;
  Field.SetDataSize(column->ResultDataSize);
  Field.DataDecimals = column->ResultDataDecimals;
  return true;
}

// The aggregate calls of a tree, outermost first (their arguments are not searched).
void CollectAggregates(TExpToken* Node, std::vector<TExpToken*>& Found) {
  if (Node == nullptr) return;
  if (Node->TokenType == etFUNC && IsAggregateOperator(Node->TokenOperator)) {
    Found.push_back(Node);
    return;
  }
  CollectAggregates(Node->LeftExpToken(), Found);
  CollectAggregates(Node->RightExpToken(), Found);
  for (int32_t i = 0; i < Node->ArgumentCount(); ++i) CollectAggregates(Node->ArgumentAt(i), Found);
}

}  // namespace

void OpenSourceTables(TDataQuery& Query) {
  uint16_t position = 0;
  for (auto& table : Query.Parsed.SourceTables) {
    table->JoinOrder = ++position;
    table->Open(Query.WantLiveResult);
  }
  if (!Query.Parsed.LocaleIDSet && Query.MasterSourceTable() != nullptr) {
    Query.Parsed.LocaleID = Query.MasterSourceTable()->DataCursor()->LocaleID();
  }
}

void OpenExtraTables(TDataQuery& Query) {
  for (auto& table : Query.Prepared.ExtraTables) {
    if (!table->IsOpen()) table->Open(false);
  }
}

void SetUpJoins(TDataQuery& Query) {
  TJoinSetup setup(Query);
  setup.LinkSourceTables();
  setup.AddJoinExpressions(true);
  setup.ConvertRightOuterJoins();
}

void VerifyAndSplitWhere(TDataQuery& Query) {
  if (!Query.Parsed.WhereExpressionTokens) return;
  VerifyCondition(Query, *Query.Parsed.WhereExpressionTokens, true);
  TWhereSplit(Query).SplitWhereExpression();
}

void OrderJoinedTables(TDataQuery& Query) {
  TJoinSetup setup(Query);
  setup.SortByJoinOrder();
  setup.RemoveRedundantLinks();
}

void ReduceJoinsAndVerifyScans(TDataQuery& Query) {
  if (Query.Prepared.ScanExpressionTokens) VerifyCondition(Query, *Query.Prepared.ScanExpressionTokens, true);
  if (Query.Parsed.SourceTables.size() < 2) return;
  // The reduction asks the join filters it plans for the rows' values.
  TSourceRowFields rows;
  TJoinReduction reduction(Query, rows);
  reduction.VerifyJoins(true);
  reduction.ReduceJoins();
  VerifyAndSplitWhere(Query);
  if (Query.Prepared.ScanExpressionTokens) VerifyCondition(Query, *Query.Prepared.ScanExpressionTokens, true);
}

void VerifyHaving(TDataQuery& Query) {
  TExpressionVerifier& verifier = Verifier(Query);
  TExpToken& having = *Query.Parsed.HavingExpressionTokens;
  std::vector<TExpToken*> aggregates;
  CollectAggregates(&having, aggregates);
  {
    TBinderScope binding(verifier, &Query, BindSourceColumn);
    for (TExpToken* aggregate : aggregates) verifier.VerifyExpression(*aggregate, false, true);
  }
  for (TExpToken* aggregate : aggregates) {
    const auto column = std::find_if(Query.Parsed.ResultFields.begin(), Query.Parsed.ResultFields.end(), [&](const auto& C) {
      return C->CalculationType != rcNone && ExpressionsEqual(C->ExpressionTokens.get(), aggregate);
    });
    if (column == Query.Parsed.ResultFields.end()) {
      verifier.GeneralError(*aggregate, "Expression in HAVING clause not found in source columns");
    }
    // The aggregate reads the result column that computes it.
    const TResultField& result = **column;
    aggregate->SetArgumentCount(0);
    aggregate->TokenType = etFIELD;
    aggregate->TokenOperator = eoNOTDEFINED;
    aggregate->FieldName = result.ResultName;
    aggregate->SourceAlias.clear();
    aggregate->FieldNumber = result.ResultNum;
    aggregate->DataSource = nullptr;
    aggregate->DataType = result.ResultDataType;
    aggregate->SubType = result.ResultSubType;
    aggregate->SetDataSize(result.ResultDataSize);
    aggregate->DataDecimals = result.ResultDataDecimals;
  }
  TBinderScope binding(verifier, &Query, BindResultColumn);
  verifier.VerifyExpression(having, true, true);
  verifier.CheckTypes(having, TDataTypeSet{fldBoolean}, TSubTypeSet{0}, true);
}

namespace {

// A column of a type whose equal values have equal keys: no text (its
// comparison may fold case or blanks), no floating point (its zero has two
// signs).
bool KeyedAsCompared(uint8_t DataType) {
  switch (DataType) {
    case fldDate:
    case fldBoolean:
    case fldSmallInt:
    case fldInteger:
    case fldTime:
    case fldTimestamp:
    case fldWord:
    case fldLargeInt:
      return true;
    default:
      return false;
  }
}

// Whether `column = Value` holds for one key of a column of type DataType
// alone: Value is of the column's kind (whole numbers, or the same type)
// and its value is one of the column's. A boolean compares with a whole
// number as zero or not, a date with a timestamp by instants: neither
// holds one key. NULL equals the NULL key alone; a ? marker has no type
// until its value comes, and is asked again at each run.
bool ConstantFixesKey(uint8_t DataType, const TExpToken& Value) {
  if (Value.InvalidValue) return false;
  if (Value.IsNull) return true;
  const auto whole = [](uint8_t Type) {
    return Type == fldSmallInt || Type == fldWord || Type == fldInteger || Type == fldLargeInt;
  };
  if (!whole(DataType) || !whole(Value.DataType)) return Value.DataType == DataType;
  int64_t number = 0;
  switch (Value.DataType) {
    case fldSmallInt: number = Value.ValueAs<int16_t>(); break;
    case fldWord: number = Value.ValueAs<uint16_t>(); break;
    case fldInteger: number = Value.ValueAs<int32_t>(); break;
    default: number = Value.ValueAs<int64_t>(); break;
  }
  switch (DataType) {
    case fldSmallInt: return number >= INT16_MIN && number <= INT16_MAX;
    case fldWord: return number >= 0 && number <= UINT16_MAX;
    case fldInteger: return number >= INT32_MIN && number <= INT32_MAX;
    default: return true;
  }
}

// A column node of the query: its table and field number (0: none).
struct TColumnOf {
  const TSourceTable* Table = nullptr;
  uint16_t Field = 0;
  uint8_t DataType = 0;
};
TColumnOf ColumnOf(const TDataQuery& Query, const TExpToken& Node) {
  if (Node.TokenType != etFIELD) return {};
  const TSourceTable* table = Query.ColumnSourceTable(Node);
  if (table == nullptr || !table->IsOpen()) return {};
  const uint16_t field = Node.FieldNumber != 0 ? Node.FieldNumber : table->FindField(Node.FieldName);
  if (field == 0) return {};
  return {table, field, static_cast<uint8_t>(table->DataCursor()->GetFieldDefinition(field).DataType)};
}

// The equalities AND-ed at the top of Tree: both sides of each.
template <class TVisit>
void ForEachEquality(const TExpToken* Tree, TVisit&& Visit) {
  std::vector<const TExpToken*> pending;
  if (Tree != nullptr) pending.push_back(Tree);
  while (!pending.empty()) {
    const TExpToken& node = *pending.back();
    pending.pop_back();
    if (node.TokenType == etBINARY && node.TokenOperator == eoAND) {
      if (node.LeftExpToken() != nullptr) pending.push_back(node.LeftExpToken());
      if (node.RightExpToken() != nullptr) pending.push_back(node.RightExpToken());
    } else if (node.TokenType == etBINARY && node.TokenOperator == eoEQ && node.LeftExpToken() != nullptr &&
               node.RightExpToken() != nullptr) {
      Visit(node, *node.LeftExpToken(), *node.RightExpToken());
    }
  }
}

// Every join of the query an inner join with a condition: any table may
// drive, and a column joined by equality to another equals its value.
bool AllJoinsInner(const TDataQuery& Query) {
  if (Query.Parsed.SourceTables.size() < 2) return false;
  for (const auto& table : Query.Parsed.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->JoinType != jtInner || join->JoinTokens == nullptr) return false;
    }
  }
  return true;
}

// A field of Table bound to one value for every row of the result: by an
// AND-ed WHERE term `column = constant` (a ? marker is one) on it, or, when
// every join is inner (Carried), by such a term on another table's column
// that a join condition sets equal to it; the term, and the field's node in
// that join condition, are kept to carry the equality over.
struct TBoundField {
  uint16_t Field = 0;
  const TExpToken* Value = nullptr;     // the constant of the term
  const TExpToken* Equality = nullptr;  // carried: the WHERE term on the other column
  const TExpToken* Column = nullptr;    // carried: Table's column in the join condition
};
std::vector<TBoundField> BoundFields(const TDataQuery& Query, const TSourceTable& Table) {
  std::vector<TBoundField> bound;
  struct TTerm {
    const TExpToken* Node;
    TColumnOf Column;
  };
  std::vector<TTerm> terms;
  ForEachEquality(Query.Parsed.WhereExpressionTokens.get(),
                  [&](const TExpToken& Node, const TExpToken& Left, const TExpToken& Right) {
                    const bool leftColumn = Left.TokenType == etFIELD;
                    const TExpToken& value = leftColumn ? Right : Left;
                    const TColumnOf column = ColumnOf(Query, leftColumn ? Left : Right);
                    if (value.TokenType != etCONST || column.Table == nullptr || !KeyedAsCompared(column.DataType) ||
                        !ConstantFixesKey(column.DataType, value))
                      return;
                    if (column.Table == &Table) bound.push_back({column.Field, &value});
                    terms.push_back({&Node, column});
                  });
  if (terms.empty() || !AllJoinsInner(Query)) return bound;
  for (const auto& table : Query.Parsed.SourceTables) {
    for (const auto& join : table->Joins) {
      ForEachEquality(join->JoinTokens.get(), [&](const TExpToken&, const TExpToken& Left, const TExpToken& Right) {
        const TColumnOf left = ColumnOf(Query, Left);
        const TColumnOf right = ColumnOf(Query, Right);
        if (left.Table == nullptr || right.Table == nullptr || left.DataType != right.DataType) return;
        const bool leftOwn = left.Table == &Table;
        if (leftOwn == (right.Table == &Table)) return;
        const TColumnOf& other = leftOwn ? right : left;
        for (const TTerm& term : terms) {
          if (term.Column.Table == other.Table && term.Column.Field == other.Field) {
            bound.push_back({leftOwn ? left.Field : right.Field, nullptr, term.Node, leftOwn ? &Left : &Right});
            return;
          }
        }
      });
    }
  }
  return bound;
}

// Equality, a WHERE term `column = constant`, carried over to Column, the
// column a join condition sets equal to the term's: AND-ed to the WHERE
// condition, so that Column's table reads only that value's rows. Its
// constant takes the term's value at each run (see CarryOrderEqualities).
// The carried constant.
const TExpToken* CarryEquality(TDataQuery& Query, const TExpToken& Equality, const TExpToken& Column) {
  TExpTokenPtr term = CopyExpression(&Equality);
  const bool columnLeft = Equality.LeftExpToken()->TokenType == etFIELD;
  TExpToken* constant = columnLeft ? term->RightExpToken() : term->LeftExpToken();
  const TExpToken* source = columnLeft ? Equality.RightExpToken() : Equality.LeftExpToken();
  if (columnLeft) term->SetLeftExpToken(CopyExpression(&Column)); else term->SetRightExpToken(CopyExpression(&Column));
  Query.Prepared.OrderReadCarried.push_back({constant, source});
  AndExpression(Query.Parsed.WhereExpressionTokens, std::move(term));
  return constant;
}

// Definition without its leading key fields that Bound holds (each bound to
// one value, they leave the order to the fields after them); the number
// dropped. Definition itself when none is bound or all are.
uint8_t WithoutBoundFields(const TIndexDefinition& Definition, const std::vector<uint16_t>& Bound,
                           TIndexDefinition& Rest) {
  uint8_t dropped = 0;
  while (dropped < Definition.KeyFieldCount &&
         std::find(Bound.begin(), Bound.end(), Definition.KeyFields[dropped]) != Bound.end()) {
    ++dropped;
  }
  Rest = Definition;
  if (dropped == 0 || dropped == Definition.KeyFieldCount) return 0;
  Rest.KeyFieldCount = static_cast<uint8_t>(Definition.KeyFieldCount - dropped);
  Rest.KeyDescending = 0;
  // The definition is packed: its fields are copied one by one.
  for (int32_t i = 0; i < kMaxKeyFields; ++i) {
    const bool kept = i < Rest.KeyFieldCount;
    Rest.KeyFields[i] = kept ? Definition.KeyFields[dropped + i] : uint16_t{0};
    Rest.KeyDescendingFields[i] = kept ? Definition.KeyDescendingFields[dropped + i] : uint8_t{0};
    if (Rest.KeyDescendingFields[i] != 0) Rest.KeyDescending = 1;
  }
  return dropped;
}

// The index of the first table that gives the ORDER BY's order, read
// forward (or, with Backward, backward: every key the other way round);
// false when none does, or the order names an expression, another table's
// column or is merged. Sets Prepared.OrderByContainsExpressions.
// Table: the table whose indexes are asked (the first table, or for a
// plain read the one all ORDER BY columns are of). Bound: its fields bound
// to one value (see BoundFields); an index whose leading key fields are all
// bound gives the order of the fields after them, and Dropped receives how
// many. Sorted: the rows go into a result table, which orders text under
// the query's locale; an index orders it under its table's, and serves
// then only when the two are one (a live result is the table's cursor, in
// the table's order).
bool OrderByIndexOf(TDataQuery& Query, const TSourceTable& Table, bool Backward, bool Sorted, uint8_t& Position,
                    const std::vector<uint16_t>& Bound = {}, uint8_t* Dropped = nullptr) {
  Query.Prepared.OrderByContainsExpressions = false;
  if (Query.Parsed.OrderByFields.empty()) return false;
  TIndexDefinition wanted{};
  bool otherTable = false;
  bool otherCollation = false;
  for (const auto& item : Query.Parsed.OrderByFields) {
    const TResultField& column = *Query.Parsed.ResultFields[item->FieldNum - 1u];
    if (column.IsExpression || column.CalculationType != rcNone) {
      Query.Prepared.OrderByContainsExpressions = true;
      break;
    }
    // Only the table's indexes can serve the order.
    if (column.SourceTable != &Table) {
      otherTable = true;
      continue;
    }
    if (Sorted && Table.DataCursor()->GetFieldDefinition(column.FieldNum).DataType == fldString &&
        Table.DataCursor()->LocaleID() != Query.Parsed.LocaleID) {
      otherCollation = true;
    }
    const bool descending = item->Descending != Backward;
    wanted.KeyFields[wanted.KeyFieldCount] = column.FieldNum;
    wanted.KeyDescendingFields[wanted.KeyFieldCount] = descending ? 1 : 0;
    ++wanted.KeyFieldCount;
    if (descending) wanted.KeyDescending = 1;
  }
  wanted.KeyCaseInsensitive = Query.Parsed.OrderByCaseInsensitive ? 1 : 0;
  if (!Query.MergeQueries.empty() || Query.Prepared.OrderByContainsExpressions || otherTable || otherCollation)
    return false;
  const TDataCursor& cursor = *Table.DataCursor();
  const bool matchDescending = !(Query.Parsed.SubSelectType == stSubSelect && Query.Parsed.AutoOrderedResult);
  // An index within the bound key first: its rows are that key's range
  // alone, where an index of the order alone holds every row.
  for (int32_t slot = 0; slot <= cursor.IndexCount() && !Bound.empty(); ++slot) {
    const auto position = static_cast<uint8_t>(slot);
    TIndexDefinition rest{};
    const uint8_t dropped = WithoutBoundFields(cursor.GetIndexDefinition(position), Bound, rest);
    if (dropped != 0 && cursor.CompareIndexDefinitions(wanted, rest, true, matchDescending)) {
      Position = position;
      if (Dropped != nullptr) *Dropped = dropped;
      return true;
    }
  }
  for (int32_t slot = 0; slot <= cursor.IndexCount(); ++slot) {
    const auto position = static_cast<uint8_t>(slot);
    if (cursor.CompareIndexDefinitions(wanted, cursor.GetIndexDefinition(position), true, matchDescending)) {
      Position = position;
      return true;
    }
  }
  return false;
}

}  // namespace

void FindOrderByIndex(TDataQuery& Query, bool Sorted) {
  Query.Prepared.OrderByIndexPos = 0;
  Query.Prepared.OrderByExistingIndex =
      OrderByIndexOf(Query, *Query.MasterSourceTable(), false, Sorted, Query.Prepared.OrderByIndexPos);
}

void FindOrderReadIndex(TDataQuery& Query) {
  TPreparedPlan& prepared = Query.Prepared;
  prepared.OrderReadIndex = false;
  prepared.OrderReadIndexPos = 0;
  prepared.OrderReadBackward = false;
  prepared.OrderReadBoundFields = 0;
  prepared.OrderReadTable = Query.MasterSourceTable();
  prepared.OrderReadCarried.clear();
  prepared.OrderReadBoundValues.clear();
  const bool plain = Query.Parsed.TopRows < 0 && !Query.Parsed.GroupedResult && !Query.Parsed.DistinctResult &&
                     Query.Parsed.HavingExpressionTokens == nullptr && Query.MergeQueries.empty() &&
                     Query.Parsed.MergeType == mtNone && Query.Parsed.SubSelectType == stNone &&
                     !Query.Parsed.IdentityOnly;
  if (!plain) return;
  // The table the ORDER BY columns are of: the first one, or with inner
  // joins alone any other, which then drives the run.
  const TSourceTable* table = Query.MasterSourceTable();
  if (!Query.Parsed.OrderByFields.empty()) {
    const TResultField& first = *Query.Parsed.ResultFields[Query.Parsed.OrderByFields.front()->FieldNum - 1u];
    if (first.SourceTable != table && first.SourceTable != nullptr && first.SourceTable->IsOpen() &&
        AllJoinsInner(Query)) {
      table = first.SourceTable;
    }
  }
  const std::vector<TBoundField> bound = BoundFields(Query, *table);
  std::vector<uint16_t> fields;
  for (const TBoundField& each : bound) fields.push_back(each.Field);
  for (const bool backward : {false, true}) {
    if (OrderByIndexOf(Query, *table, backward, true, prepared.OrderReadIndexPos, fields,
                       &prepared.OrderReadBoundFields)) {
      prepared.OrderReadIndex = true;
      prepared.OrderReadBackward = backward;
      prepared.OrderReadTable = table;
      break;
    }
  }
  if (!prepared.OrderReadIndex) return;
  // The bound key fields that only a carried equality binds get it.
  const TIndexDefinition& index = table->DataCursor()->GetIndexDefinition(prepared.OrderReadIndexPos);
  for (uint8_t i = 0; i < prepared.OrderReadBoundFields; ++i) {
    const uint16_t field = index.KeyFields[i];
    const auto own = [field](const TBoundField& B) { return B.Field == field && B.Equality == nullptr; };
    const auto carried = [field](const TBoundField& B) { return B.Field == field && B.Equality != nullptr; };
    if (const auto at = std::find_if(bound.begin(), bound.end(), own); at != bound.end()) {
      prepared.OrderReadBoundValues.push_back(at->Value);
      continue;
    }
    const auto at = std::find_if(bound.begin(), bound.end(), carried);
    assert(at != bound.end());
    prepared.OrderReadBoundValues.push_back(CarryEquality(Query, *at->Equality, *at->Column));
  }
}

bool OrderReadValuesFixKeys(const TDataQuery& Query) {
  const TPreparedPlan& prepared = Query.Prepared;
  if (prepared.OrderReadBoundFields == 0) return true;
  assert(prepared.OrderReadBoundValues.size() == prepared.OrderReadBoundFields);
  const TDataCursor& cursor = *prepared.OrderReadTable->DataCursor();
  const TIndexDefinition& index = cursor.GetIndexDefinition(prepared.OrderReadIndexPos);
  for (uint8_t i = 0; i < prepared.OrderReadBoundFields; ++i) {
    const uint8_t type = static_cast<uint8_t>(cursor.GetFieldDefinition(index.KeyFields[i]).DataType);
    if (!ConstantFixesKey(type, *prepared.OrderReadBoundValues[i])) return false;
  }
  return true;
}

// Database names of tables compare without case and without a trailing
// folder delimiter ("/data/" and "/data" are one folder).
bool SameDatabase(const AnsiString& A, const AnsiString& B) {
  auto bare = [](const AnsiString& Name) {
    const AnsiString stripped = StripTrailingBackslashes(Name);
    return stripped.empty() ? Name : stripped;
  };
  return SameTextAnsi(bare(A), bare(B));
}

namespace {

// Whether Query, a sub-query, reads the table its parent statement changes
// while Query's rows are asked: the SELECT of an INSERT, or a sub-select of
// an UPDATE or DELETE (in WHERE, a join condition or a SET value), naming the
// target among its tables. A live result would be that table's own cursor,
// following the statement's changes; the statement must see the table as it
// was before it began, so such a result is copied first. A sub-select nested
// deeper is asked while its parent's copy is made, before any change.
bool ReadsChangedTable(const TDataQuery& Query) {
  const TDataQuery& parent = *Query.ParentQuery();
  const uint8_t kind = parent.Parsed.QueryType;
  if (kind != qtInsert && kind != qtUpdate && kind != qtDelete) return false;
  const TSourceTable* target = parent.MasterSourceTable();
  if (target == nullptr) return true;
  return std::any_of(Query.Parsed.SourceTables.begin(), Query.Parsed.SourceTables.end(), [&](const auto& Table) {
    return SameDatabase(Table->DirectoryName(), target->DirectoryName()) &&
           SameTextAnsi(Table->TableName(), target->TableName());
  });
}

}  // namespace

bool CanUseLiveResult(const TDataQuery& Query) {
  if (!Query.WantLiveResult || !Query.Parsed.ResultTableName.empty() || Query.Parsed.DistinctResult ||
      Query.Parsed.SourceTables.size() != 1 || !Query.Parsed.JoinExpressions.empty() || Query.Parsed.GroupedResult ||
      Query.Parsed.HavingExpressionTokens != nullptr || Query.Prepared.HasBlobExpressions || Query.Parsed.TopRows >= 0 ||
      !Query.MergeQueries.empty() || !Query.SubQueries.empty()) {
    return false;
  }
  if (!Query.Parsed.OrderByFields.empty() && (!Query.Prepared.OrderByExistingIndex || Query.Prepared.OrderByContainsExpressions)) return false;
  const TDataQuery* parent = Query.ParentQuery();
  if (parent == nullptr) return true;
  switch (Query.Parsed.SubSelectType) {
    case stSubSelect:
      return !ReadsChangedTable(Query) &&
             std::none_of(Query.Parsed.ResultFields.begin(), Query.Parsed.ResultFields.end(),
                          [](const auto& Column) { return Column->IsExpression; });
    case stInsertSelect: return !ReadsChangedTable(Query);
    default:
      // A merge partner: its rows are read once, into the first query's
      // result, so its own table's cursor serves and nothing is copied twice.
      // (A result INTO a table a partner reads is refused when it is made:
      // the partner has that table open.)
      return Query.Parsed.MergeType != mtNone;
  }
}

bool IsSimpleFunctionResult(TDataQuery& Query) {
  Query.Prepared.SimpleFunctionIndexPos = 0;
  if (!Query.SubQueries.empty() || Query.Parsed.SourceTables.size() != 1 || Query.Parsed.ResultFields.size() != 1) return false;
  const TResultField& column = *Query.Parsed.ResultFields.front();
  if (column.CalculationType == rcCount) return column.CountAll;
  if (column.CalculationType != rcMin && column.CalculationType != rcMax) return false;
  const TExpToken* argument = column.ExpressionTokens ? column.ExpressionTokens->ArgumentAt(0) : nullptr;
  if (argument == nullptr || argument->TokenType != etFIELD || argument->FieldNumber == 0) return false;
  TDataCursor::TKeyFields fields{};
  fields[0] = argument->FieldNumber;
  uint8_t position = 0;
  if (!Query.MasterSourceTable()->DataCursor()->IndexAvailableForFields(1, fields, false, false, position)) return false;
  Query.Prepared.SimpleFunctionIndexPos = position;
  return true;
}

}  // namespace kelvor
