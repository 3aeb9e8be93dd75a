// The column-list checks of preparation (see columnchecks.h).
#include "sql/prepare/columnchecks.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

constexpr int32_t kMaxStringSize = 513;  // 512 characters and the closing zero
constexpr int32_t kMaxBytesSize = 512;

// Answers no for every token, so no name can be bound to a column while it is installed;
// VerifyUpdateValues installs it for INSERT ... VALUES.
bool RefuseColumnBinding(void*, TExpToken&) { return false; }

// Clamps before narrowing, because a plain cast to uint16_t would wrap: 70000 would turn into
// 4464, while here it becomes 513. A negative size becomes 0. The cut hides an oversize, so
// TypeColumn tests the uncut size of the tree for its errors.
uint16_t CutSize(int32_t Size) { return static_cast<uint16_t>(std::clamp(Size, 0, kMaxStringSize)); }

bool IsAggregateColumn(const TResultField& Column) { return Column.CalculationType != rcNone; }

// A column reference to column Number of Table, at a given place of the text.
TExpTokenPtr NewColumnReference(TSourceTable& Table, uint16_t Number, int32_t Line, int32_t Column) {
  // Physical field numbers start at 1. The token is filled as if it were already bound, with
  // table, number and type, so callers can compare types against it without a search by name.
  const TFieldDefinition& definition = *Table.DataCursor()->GetPhysicalFieldDefinition(Number);
  auto reference = std::make_unique<TExpToken>();
  reference->TokenType = etFIELD;
  reference->FieldName = definition.FieldName.Get();
  reference->TokenLiteral = reference->FieldName;
  reference->SourceAlias = Table.AliasName();
  reference->SourceObject = &OwningQuery(Table);
  reference->DataSource = &Table;
  reference->FieldNumber = Number;
  reference->DataType = definition.DataType;
  reference->SubType = definition.SubType;
  reference->SetDataSize(definition.DataSize);
  reference->DataDecimals = definition.DataDecimals;
  // The caller chooses the position: an expanded select column carries that of its "*", so a later
  // error about it points at text the user wrote.
  reference->Line = Line;
  reference->Column = Column;
  return reference;
}

// The physical columns of a table a "*" stands for: every one not hidden.
std::vector<uint16_t> VisibleColumnsOf(TSourceTable& Table) {
  std::vector<uint16_t> numbers;
  TDataCursor& cursor = *Table.DataCursor();
  for (uint16_t number = 1; number <= cursor.PhysicalFieldCount(); ++number) {
    if (cursor.GetPhysicalFieldDefinition(number)->Hidden == 0) numbers.push_back(number);
  }
  return numbers;
}

}  // namespace

TColumnChecks::TColumnChecks(TDataQuery& Query)
    : FQuery(Query), FVerifier(*Query.QueryStatement().ExpressionVerifier()) {}

void TColumnChecks::VerifyWithSourceColumns(TExpToken& Tree) {
  // Must stay a named local: a temporary would be destroyed at the end of its own statement,
  // before the verification below runs.
  TBinderScope binder(FVerifier, &FQuery, BindSourceColumn);
  FVerifier.VerifyExpression(Tree, false, true);
}

size_t TColumnChecks::VisibleColumnCount(const TDataQuery& Query) const {
  return static_cast<size_t>(std::count_if(Query.Parsed.ResultFields.begin(), Query.Parsed.ResultFields.end(),
                                           [](const auto& Column) { return !Column->IsHidden; }));
}

// ---- Select list ------------------------------------------------------------------------------

void TColumnChecks::VerifySelectList() {
  // Putting hidden columns behind the visible ones keeps the numbers of the visible columns at 1
  // up to their count. VerifyOrderingList relies on this when it tests a column number against
  // that count and then indexes the list with it.
  auto& columns = FQuery.Parsed.ResultFields;
  // The hidden columns of aggregates used in expressions come last.
  for (auto& hidden : FQuery.Parsed.HiddenResultFields) columns.push_back(std::move(hidden));
  // The moves above leave null pointers behind; clearing drops them, so nothing later can
  // dereference one.
  FQuery.Parsed.HiddenResultFields.clear();
  // Expansion comes before the limit check and the numbering, since one "*" can add many columns
  // and shift the positions of those after it.
  ExpandStars();
  // Hidden columns count towards the limit too. The index used for the error position is that of
  // the first column over the limit, which exists because the size is larger.
  if (columns.size() > static_cast<size_t>(TDataQuery::kMaxResultColumns)) {
    const TExpToken& at = *columns[TDataQuery::kMaxResultColumns]->ExpressionTokens;
    FVerifier.GeneralError(
        at.Line, at.Column,
        "Maximum number of columns (" + std::to_string(TDataQuery::kMaxResultColumns) + ") exceeded");
  }
  // TypeColumn only ever sets this flag to true, so it has to be reset before the loop.
  FQuery.Prepared.HasBlobFields = false;
  // Three separate passes, in this order. Naming uses the binding that typing left in the tree,
  // and replacing aggregates reads the ResultNum that naming assigns. In SUM(a) + 1 the hidden
  // SUM(a) may stand at position 3, behind the expression that refers to it, so every column needs
  // its number before the first replacement.
  for (auto& column : columns) TypeColumn(*column);
  for (size_t i = 0; i < columns.size(); ++i) NameColumn(*columns[i], static_cast<uint16_t>(i + 1));
  for (auto& column : columns) {
    if (column->IsAggregateExpression) ReplaceAggregateReferences(*column->ExpressionTokens);
  }
  // NameColumn collects both flags. Without GROUP BY, a column a beside COUNT(*) sets both and is
  // refused, while the constant 1 beside COUNT(*) sets only the first and passes.
  if (FQuery.Prepared.ContainsCalcFields && FQuery.Prepared.ContainsNonCalcFields && !FQuery.Parsed.GroupedResult) {
    const auto first =
        std::find_if(columns.begin(), columns.end(), [](const auto& C) { return IsAggregateColumn(*C); });
    const TExpToken& at = *(*first)->ExpressionTokens;
    FVerifier.GeneralError(at.Line, at.Column,
                           "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
  // Only visible columns count, so a sub-query whose single expression needs hidden aggregate
  // columns is still accepted.
  if (FQuery.Parsed.SubSelectType == stSubSelect && VisibleColumnCount(FQuery) > 1) {
    const TExpToken& at = *columns[1]->ExpressionTokens;
    FVerifier.GeneralError(at.Line, at.Column,
                           "The number of columns in an IN sub-query cannot be more than 1");
  }
  CheckMergePartners();
}

void TColumnChecks::ExpandStars() {
  auto& columns = FQuery.Parsed.ResultFields;
  // The index moves inside the body. For x, t.*, y with three visible columns in t, the star at
  // index 1 is replaced by three columns and the index goes to 4, which is y. A star that yields
  // nothing leaves the index in place, where the next column now stands.
  for (size_t i = 0; i < columns.size();) {
    TResultField& column = *columns[i];
    // COUNT(*) also has the field name "*", but it is one column and not a list; NameColumn deals
    // with it.
    if (column.FieldName() != "*" || IsAggregateColumn(column)) {
      ++i;
      continue;
    }
    const TExpToken& star = *column.ExpressionTokens;
    // A star stands for several columns, so one name given to it could not apply to them all.
    if (!column.AutoResultName) {
      FVerifier.GeneralError(star.Line, star.Column,
                             "Invalid use of column correlation name " + column.ResultName);
    }
    std::vector<TSourceTable*> tables;
    if (!column.AliasName.empty()) {
      TSourceTable* table = FQuery.FindTableByAlias(column.AliasName);
      if (table == nullptr) FVerifier.ExpectedTokenTypesError(star, {etFIELD});
      tables.push_back(table);
    } else {
      for (const auto& table : FQuery.Parsed.SourceTables) tables.push_back(table.get());
      // The sort is stable, so tables that OutputOrderLess ranks as equal keep their order from
      // the source list.
      std::stable_sort(tables.begin(), tables.end(), OutputOrderLess);
    }
    // All new columns are built before the erase below, because star refers into the column that
    // the erase destroys.
    std::vector<std::unique_ptr<TResultField>> expanded;
    for (TSourceTable* table : tables) {
      for (uint16_t number : VisibleColumnsOf(*table))
        expanded.push_back(NewTableColumn(*table, number, star));
    }
    const size_t count = expanded.size();
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(i));
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(i),
                   std::make_move_iterator(expanded.begin()), std::make_move_iterator(expanded.end()));
    i += count;
  }
}

// Builds the column as far as the table alone decides it. Types, sizes, result name and result
// number are left to TypeColumn and NameColumn, which treat it like a column written out in the
// statement.
std::unique_ptr<TResultField> TColumnChecks::NewTableColumn(TSourceTable& Table, uint16_t FieldNumber,
                                                            const TExpToken& Star) {
  auto column = std::make_unique<TResultField>(FQuery);
  column->ExpressionTokens = NewColumnReference(Table, FieldNumber, Star.Line, Star.Column);
  column->SourceTable = &Table;
  column->AliasName = Table.AliasName();
  column->SetFieldName(column->ExpressionTokens->FieldName);
  column->FieldNum = FieldNumber;
  column->ExpressionLiteral = column->FieldName();
  return column;
}

// Fills two descriptions. The Data members describe what goes in, which for an aggregate is its
// first argument; the Result members describe what comes out. An aggregate over a string column
// thus has DataType string, while ResultDataType is the type the verifier gave the call.
void TColumnChecks::TypeColumn(TResultField& Column) {
  TExpToken& tree = *Column.ExpressionTokens;
  VerifyWithSourceColumns(tree);
  const TExpToken* source = &tree;
  // An aggregate without a first argument is described by the call itself.
  if (IsAggregateColumn(Column) && tree.ArgumentAt(0) != nullptr) source = tree.ArgumentAt(0);
  Column.DataType = source->DataType;
  Column.SubType = source->SubType;
  Column.DataSize = CutSize(source->DataSize());
  Column.DataDecimals = source->DataDecimals;
  Column.ResultDataType = tree.DataType;
  Column.ResultSubType = tree.SubType;
  Column.ResultDataSize = CutSize(tree.DataSize());
  Column.ResultDataDecimals = tree.DataDecimals;
  // Tests the input type, so an aggregate over a BLOB sets the flag as well, whatever type its
  // result has.
  if (Column.DataType == fldBlob) {
    FQuery.Prepared.HasBlobFields = true;
    if (Column.IsExpression) FQuery.Prepared.HasBlobExpressions = true;
  }
  // The message is made only for the error it goes with.
  const auto tooLarge = [&Column] {
    return "Maximum field size (512) exceeded for column expression " + Column.ExpressionLiteral;
  };
  switch (tree.DataType) {
    case fldString:
      // Uses the size from the tree, since ResultDataSize was cut to 513 above and could never
      // exceed the limit. Exactly 513 passes, being 512 characters and the closing zero.
      if (tree.DataSize() > kMaxStringSize) FVerifier.GeneralError(tree.Line, tree.Column, tooLarge());
      // A size of 1 is room for the closing zero alone, so the column gets the largest string size
      // instead. For bytes, which have no such zero, the matching case below is size 0.
      if (tree.DataSize() == 1) Column.ResultDataSize = kMaxStringSize;
      break;
    case fldBytes:
    case fldVarBytes:
      if (tree.DataSize() > kMaxBytesSize) FVerifier.GeneralError(tree.Line, tree.Column, tooLarge());
      if (tree.DataSize() == 0) Column.ResultDataSize = kMaxBytesSize;
      break;
    default:
      // A NULL constant, or an expression of NULLs alone (NULL + 1), has no
      // type a result column could take.
      if ((tree.TokenType == etCONST && tree.IsNull) || tree.DataType == 0) {
        FVerifier.GeneralError(tree.Line, tree.Column, "Invalid column expression");
      }
      break;
  }
}

TSourceTable* TColumnChecks::BoundColumnTable(const TResultField& Column, uint16_t& Number) const {
  // The typing bound a plain column's tree with the search NameColumn makes
  // (the same qualifier and name, taken from the tree by the parser).
  const TExpToken& tree = *Column.ExpressionTokens;
  // Any doubt ends in nullptr, which sends NameColumn to the search by name. An aggregate call
  // fails here because its tree is not an etFIELD token.
  if (Column.IsExpression || tree.TokenType != etFIELD || tree.DataSource == nullptr ||
      tree.FieldNumber == 0 || !SameTextAnsi(tree.FieldName, Column.FieldName()))
    return nullptr;
  // Only tables of this query qualify; a tree bound to a table elsewhere yields nullptr. Number is
  // written only on success, so the caller's value is untouched otherwise.
  for (const auto& table : FQuery.Parsed.SourceTables) {
    if (table.get() != tree.DataSource) continue;
    Number = tree.FieldNumber;
    return table.get();
  }
  return nullptr;
}

// Expects TypeColumn to have run on the column. Position counts from 1 over the whole list, hidden
// columns included.
void TColumnChecks::NameColumn(TResultField& Column, uint16_t Position) {
  const TExpToken& tree = *Column.ExpressionTokens;
  // Read before the name is set below (MakeResultName reads no column from this one on).
  const AnsiString noName;
  // This may be a reference to Column.ResultName itself. It stays valid through the calls below
  // because the name is assigned only after MakeResultName has returned. noName is a local
  // variable so that the reference has an empty string to bind to.
  const AnsiString& explicitName = Column.AutoResultName ? noName : Column.ResultName;
  Column.ResultNum = Position;
  if (IsAggregateColumn(Column)) FQuery.Prepared.ContainsCalcFields = true;
  if (Column.CalculationType == rcCount && Column.FieldName() == "*") {
    // COUNT(*) counts the rows of its table; the table's first column stands for it.
    Column.CountAll = true;
    TSourceTable* table = FQuery.FindTableByAlias(Column.AliasName);
    if (table == nullptr) FVerifier.ExpectedTokenTypesError(tree, {etFIELD});
    Column.SourceTable = table;
    Column.AliasName = table->AliasName();
    uint16_t first = 0;
    table->FindFirstFieldName(first);
    Column.FieldNum = first;
    Column.ResultName = FQuery.MakeResultName("*", explicitName, Column, Column.CalculationType);
    return;
  }
  uint16_t number = 0;
  TSourceTable* table = BoundColumnTable(Column, number);
  // Expressions and aggregates come through here too, so each needs a source table, although an
  // expression makes no use of the number found.
  if (table == nullptr) table = FQuery.FindColumnTable(Column.AliasName, Column.FieldName(), number, true);
  if (table == nullptr) FVerifier.ExpectedTokenTypesError(tree, {etFIELD});
  Column.SourceTable = table;
  Column.AliasName = table->AliasName();
  // An aggregate over a plain column takes this branch as well and gets the number of its
  // argument's field, but it must not count as a non-aggregate column.
  if (!Column.IsExpression) {
    Column.FieldNum = number;
    Column.ResultName =
        FQuery.MakeResultName(Column.FieldName(), explicitName, Column, Column.CalculationType);
    if (!IsAggregateColumn(Column)) FQuery.Prepared.ContainsNonCalcFields = true;
  } else {
    Column.ResultName = FQuery.MakeResultName(AnsiString(), explicitName, Column, Column.CalculationType);
    // A constant beside aggregates still gives one grouped row.
    if (!IsAggregateColumn(Column) && ExpressionHasNonAggregateField(tree))
      FQuery.Prepared.ContainsNonCalcFields = true;
  }
}

void TColumnChecks::CheckMergePartners() {
  if (FQuery.MergeQueries.empty()) return;
  // Hidden columns are left out on both sides, as they are no part of what a query delivers. The
  // partners' trees are read as they stand, so they must have been typed before.
  std::vector<TResultField*> mine;
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (!column->IsHidden) mine.push_back(column.get());
  }
  for (const auto& partner : FQuery.MergeQueries) {
    std::vector<TResultField*> theirs;
    for (const auto& column : partner->Parsed.ResultFields) {
      if (!column->IsHidden) theirs.push_back(column.get());
    }
    // With 2 columns here and 4 in the partner, the error points at the partner's third column,
    // the first surplus one. With 4 here and 2 there, it points at the partner's last. A partner
    // without visible columns passes, which is why the pairwise loop below is bounded by both
    // sizes.
    if (mine.size() != theirs.size() && !theirs.empty()) {
      const TResultField& at = theirs.size() > mine.size() ? *theirs[mine.size()] : *theirs.back();
      FVerifier.GeneralError(
          at.ExpressionTokens->Line, at.ExpressionTokens->Column,
          "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
          "must match");
    }
    // The kind of merge is stored on the partner, not on this query, so it is decided anew for
    // each one.
    const bool distinctMerge =
        partner->Parsed.MergeType == mtUnion || partner->Parsed.MergeType == mtIntersect || partner->Parsed.MergeType == mtExcept;
    if (FQuery.Prepared.HasBlobFields && distinctMerge) {
      for (TResultField* column : mine) {
        // The flag tested above follows the input types; only a BLOB in the result type is an
        // error here.
        if (column->ResultDataType != fldBlob) continue;
        FVerifier.GeneralError(
            column->ExpressionTokens->Line, column->ExpressionTokens->Column,
            "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
            "queries containing BLOB columns");
      }
    }
    for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
      const TExpToken& left = *mine[i]->ExpressionTokens;
      const TExpToken& right = *theirs[i]->ExpressionTokens;
      FVerifier.CheckArgumentTypes(left, right, true);
      if (left.DataType == fldBlob && right.DataType == fldBlob) FVerifier.CheckBlobTypes(right, true);
    }
  }
}

// ---- ORDER BY, GROUP BY, DISTINCT ------------------------------------------------------------------

template <class TItem>
void TColumnChecks::VerifyOrderingList(std::vector<std::unique_ptr<TItem>>& Items, const char* Clause) {
  const size_t limit = static_cast<size_t>(TDataQuery::kMaxOrderByColumns);
  // An item may have no tokens; its errors are then reported at position 0, 0.
  auto at = [](const TItem& Item) -> std::pair<int32_t, int32_t> {
    return Item.ExpressionTokens ? std::pair{Item.ExpressionTokens->Line, Item.ExpressionTokens->Column}
                                 : std::pair{0, 0};
  };
  if (Items.size() > limit) {
    const auto [line, column] = at(*Items[limit]);
    FVerifier.GeneralError(
        line, column,
        "Maximum number of " + AnsiString(Clause) + " columns (" + std::to_string(limit) + ") exceeded");
  }
  const size_t visible = VisibleColumnCount(FQuery);
  for (auto& item : Items) {
    const auto [line, column] = at(*item);
    const TResultField* result = nullptr;
    const char* kind = "number";
    // A nonzero FieldNum means the item was given as a column number, and 0 means it was given by
    // name. With three visible columns, 4 is refused even if a hidden fourth column exists.
    if (item->FieldNum != 0) {
      if (item->FieldNum > visible) {
        TExpToken placeholder;
        const TExpToken& token = item->ExpressionTokens ? *item->ExpressionTokens : placeholder;
        FVerifier.ExpectedExpressionError(token, "column number");
      }
      result = FQuery.Parsed.ResultFields[item->FieldNum - 1].get();
    } else {
      kind = "name";
      result = FQuery.FindResultColumn(false, item->FieldName, item->AliasName);
      if (result == nullptr) FVerifier.ExpectedExpressionError(*item->ExpressionTokens, "column name");
      // From here on both forms carry a result column number. It is the ResultNum set by
      // NameColumn, so VerifySelectList must have run first.
      item->FieldNum = result->ResultNum;
    }
    if (result->ResultDataType == fldBlob) {
      FVerifier.GeneralError(line, column, "Invalid " + AnsiString(Clause) + " BLOB column " + kind);
    }
  }
}

void TColumnChecks::VerifyOrderBy() { VerifyOrderingList(FQuery.Parsed.OrderByFields, "ORDER BY"); }

void TColumnChecks::VerifyGroupBy() { VerifyOrderingList(FQuery.Parsed.GroupByFields, "GROUP BY"); }

void TColumnChecks::VerifyDistinct() {
  const auto& columns = FQuery.Parsed.ResultFields;
  if (columns.size() > static_cast<size_t>(TDataQuery::kMaxResultColumns)) {
    const TExpToken& at = *columns[TDataQuery::kMaxResultColumns]->ExpressionTokens;
    FVerifier.GeneralError(at.Line, at.Column,
                           "Maximum number of DISTINCT columns (" +
                               std::to_string(TDataQuery::kMaxResultColumns) + ") exceeded");
  }
  // Looks at hidden columns too, and at the result types TypeColumn filled in.
  for (const auto& column : columns) {
    if (column->ResultDataType != fldBlob) continue;
    FVerifier.GeneralError(column->ExpressionTokens->Line, column->ExpressionTokens->Column,
                           "Invalid DISTINCT BLOB column");
  }
}

// ---- INSERT and UPDATE ----------------------------------------------------------------------------------

void TColumnChecks::VerifyUpdateColumns(bool StarAllowed) {
  TSourceTable& target = *FQuery.MasterSourceTable();
  // The new list is built aside because a star yields several entries; named fields are moved
  // over, so the order of the statement is kept.
  std::vector<std::unique_ptr<TUpdateField>> columns;
  auto fill = [&](TUpdateField& Field, TSourceTable& Table, uint16_t Number, TExpTokenPtr Reference) {
    const TFieldDefinition& definition = *Table.DataCursor()->GetPhysicalFieldDefinition(Number);
    Field.SourceTable = &Table;
    Field.AliasName = Table.AliasName();
    Field.FieldName = definition.FieldName.Get();
    Field.FieldNum = Number;
    Field.DataType = definition.DataType;
    Field.SubType = definition.SubType;
    Field.DataSize = definition.DataSize;
    Field.DataDecimals = definition.DataDecimals;
    // Without a reference the field keeps the tokens and literal it was parsed with; only columns
    // made from a star bring their own.
    if (Reference) {
      Field.ExpressionLiteral = Reference->TokenLiteral;
      Field.ExpressionTokens = std::move(Reference);
    }
  };
  for (auto& field : FQuery.Parsed.UpdateFields) {
    if (field->FieldName == "*") {
      if (!StarAllowed) FVerifier.ExpectedTokenTypesError(*field->ExpressionTokens, {etFIELD});
      for (uint16_t number : VisibleColumnsOf(target)) {
        auto column = std::make_unique<TUpdateField>(FQuery);
        fill(*column, target, number, NewColumnReference(target, number, target.Line, target.Column));
        columns.push_back(std::move(column));
      }
      continue;
    }
    TExpToken& name = *field->ExpressionTokens;
    uint16_t number = 0;
    TSourceTable* table = FQuery.FindColumnTable(field->AliasName, field->FieldName, number, false);
    if (table == nullptr || number == 0) FVerifier.ExpectedTokenTypesError(name, {etFIELD});
    // The search covers the other source tables as well, so a name may resolve to a column that
    // cannot be assigned.
    if (table != &target) {
      FVerifier.GeneralError(name.Line, name.Column,
                             "Only columns from the table being updated can be assigned a value");
    }
    // Binds the name token itself, because VerifyUpdateValues later compares each value with this
    // token and not with the field. Star columns get an equally complete token from
    // NewColumnReference.
    BindSourceColumn(&FQuery, name);
    fill(*field, *table, number, nullptr);
    columns.push_back(std::move(field));
  }
  FQuery.Parsed.UpdateFields = std::move(columns);

  const auto& fields = FQuery.Parsed.UpdateFields;
  const size_t values = FQuery.Parsed.UpdateValues.size();
  // The values must already be in place: for INSERT ... SELECT, BuildInsertSelectValues has to run
  // before this, or the count would be 0. With 3 columns and 2 values the error points at the
  // third column; with 2 columns and 4 values, at the last column.
  if (fields.size() != values && !fields.empty()) {
    const TExpToken& at = *(values > fields.size() ? fields.back() : fields[values])->ExpressionTokens;
    FVerifier.GeneralError(at.Line, at.Column, "The number of columns must match match the number of values");
  }
  FQuery.Prepared.HasBlobFields =
      std::any_of(fields.begin(), fields.end(), [](const auto& F) { return F->DataType == fldBlob; });
}

void TColumnChecks::VerifyUpdateValues() {
  auto& fields = FQuery.Parsed.UpdateFields;
  auto& values = FQuery.Parsed.UpdateValues;
  // The values of INSERT ... SELECT enter neither branch below: they already took their types from
  // the SELECT's columns and are only compared with their targets.
  const bool insertValues = FQuery.Parsed.QueryType == qtInsert && FQuery.SubQueries.empty();
  if (insertValues) {
    // VALUES may use no column.
    TBinderScope binder(FVerifier, nullptr, RefuseColumnBinding);
    for (auto& value : values) FVerifier.VerifyExpression(*value->ExpressionTokens, false, true);
  } else if (FQuery.Parsed.QueryType == qtUpdate) {
    for (auto& value : values) VerifyWithSourceColumns(*value->ExpressionTokens);
  }
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    const TExpToken& column = *fields[i]->ExpressionTokens;
    TExpToken& value = *values[i]->ExpressionTokens;
    // Comes before the type check, which therefore sees the value as this call leaves it.
    FVerifier.VerifyDateTimeLiteral(column, value);
    FVerifier.CheckArgumentTypes(column, value, true);
  }
}

void TColumnChecks::BuildInsertSelectValues() {
  // Requires a sub-query, since front() of an empty list is undefined. Its select list must have
  // been typed and named, as the types and numbers are taken from there.
  const TDataQuery& select = *FQuery.SubQueries.front();
  FQuery.Parsed.UpdateValues.clear();
  for (const auto& column : select.Parsed.ResultFields) {
    if (column->IsHidden) continue;
    auto value = std::make_unique<TUpdateValue>(FQuery);
    if (select.Prepared.LiveResult) {
      // A copy, because the SELECT keeps its own tree and each value owns the one it holds.
      value->ExpressionTokens = CopyExpressionWithPositions(column->ExpressionTokens.get());
    } else {
      // The column of the SELECT's result table.
      auto reference = std::make_unique<TExpToken>();
      reference->TokenType = etFIELD;
      reference->FieldName = column->ResultName;
      reference->TokenLiteral = column->ResultName;
      // The position in the SELECT's result, not FieldNum, which is the field's number in its
      // source table.
      reference->FieldNumber = column->ResultNum;
      reference->SourceObject = const_cast<TDataQuery*>(&select);
      reference->DataType = column->ResultDataType;
      reference->SubType = column->ResultSubType;
      reference->SetDataSize(column->ResultDataSize);
      reference->DataDecimals = column->ResultDataDecimals;
      // Points at the SELECT's column, so that a type mismatch with the target is reported there.
      reference->Line = column->ExpressionTokens->Line;
      reference->Column = column->ExpressionTokens->Column;
      value->ExpressionTokens = std::move(reference);
    }
    value->ExpressionLiteral = column->ExpressionLiteral;
    FQuery.Parsed.UpdateValues.push_back(std::move(value));
  }
}

// ---- Aggregate references ----------------------------------------------------------------------------------

void ReplaceAggregateReferences(TExpToken& Expression) {
  // Walks the tree with its own stack instead of recursion, so a deeply nested expression does not
  // use up the call stack. With the hidden SUM(a) as result column 3, SUM(a) + 1 becomes field 3
  // plus 1.
  std::vector<TExpToken*> pending{&Expression};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etFUNC && IsAggregateOperator(node->TokenOperator)) {
      // In an aggregate token DataSource points to its TResultField, whereas in a column reference
      // it points to a source table. The cast is unchecked and depends on the token type tested
      // above. The pointer is read before it is cleared below, since the token becomes an etFIELD.
      const auto* column = static_cast<const TResultField*>(node->DataSource);
      // No argument of this node is on the stack, because children are pushed only for nodes that
      // are not aggregates; dropping them leaves no dangling pointer.
      node->SetArgumentCount(0);
      node->TokenType = etFIELD;
      node->TokenOperator = eoNOTDEFINED;
      node->FieldNumber = column != nullptr ? column->ResultNum : 0;
      node->DataSource = nullptr;
      continue;
    }
    // Children may be null; the test at the top of the loop skips them.
    pending.push_back(node->LeftExpToken());
    pending.push_back(node->RightExpToken());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) pending.push_back(node->ArgumentAt(i));
  }
}

}  // namespace kelvor
