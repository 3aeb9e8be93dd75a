// Table sets of expressions (see tablesets.h).
#include "sql/joins/tablesets.h"

#include <vector>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "foundation/text/textlib.h"
#include "sql/model/join.h"

namespace kelvor {

namespace {

// Finds out which source tables an expression reads and whether it can be given to just one of
// them. ExpressionTables works from the leaves up, merging the sets of a node's parts with
// MergeTableSets and stopping at the first part that answers true. ComparesTables compares the
// sets of a comparison's two sides to recognise a link between tables. The walk also changes the
// tree: it writes the table, alias and field number into column nodes, and reading row values
// depends on them.
TSourceAliasStringList SplitSet(const AnsiString& Set) {
  TSourceAliasStringList list;
  size_t start = 0;
  while (start <= Set.size()) {
    const size_t end = Set.find(';', start);
    list.Add(Set.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start));
    if (end == AnsiString::npos) break;
    start = end + 1;
  }
  list.Sort();
  return list;
}

// Every alias of Part is in Whole.
bool Contains(const TSourceAliasStringList& Whole, const TSourceAliasStringList& Part) {
  for (size_t i = 0; i < Part.Count(); ++i) {
    size_t at = 0;
    if (!Whole.Find(Part[i], at)) return false;
  }
  return true;
}

// Columns of IN sub-selects whose result is a copied table are values for
// the query around them.
bool IsCopiedSubSelectColumn(const TDataQuery& Query, const TExpToken& Field) {
  const auto* owner = static_cast<const TDataQuery*>(Field.SourceObject);
  return owner != nullptr && owner != &Query && owner->Parsed.SubSelectType == stSubSelect && !owner->Prepared.LiveResult;
}

}  // namespace

bool MergeTableSets(const AnsiString& A, const AnsiString& B, AnsiString& Out) {
  if (!A.empty() && !B.empty()) {
    // Lists are compared as sets: "A;B" with "B" gives "A;B" and false, while "A;B" with "C" gives
    // an empty Out and true. After a true result Out may therefore not name the tables.
    if (A.find(';') != AnsiString::npos || B.find(';') != AnsiString::npos) {
      const TSourceAliasStringList left = SplitSet(A);
      const TSourceAliasStringList right = SplitSet(B);
      // With equal counts both directions are checked, so "A;B" and "B;A" match whatever their
      // order.
      if (left.Count() == right.Count()) {
        if (Contains(left, right) && Contains(right, left)) {
          Out = A;
          return false;
        }
      } else {
        const bool leftLarger = left.Count() > right.Count();
        if (leftLarger ? Contains(left, right) : Contains(right, left)) {
          Out = leftLarger ? A : B;
          return false;
        }
      }
      Out.clear();
      return true;
    }
    if (SameTextAnsi(A, B)) {
      Out = A;
      return false;
    }
    Out = A + ";" + B;
    return true;
  }
  Out = A.empty() ? B : A;
  return false;
}

bool ExpressionTables(const TDataQuery& Query, AnsiString& Tables, TExpToken& Expression) {
  Tables.clear();
  switch (Expression.TokenType) {
    case etUNARY:
      return Expression.LeftExpToken() != nullptr && ExpressionTables(Query, Tables, *Expression.LeftExpToken());
    case etBINARY:
    case etCOMPARE: {
      AnsiString left, right;
      // A true answer from one side ends the walk with Tables still empty and the other side's
      // columns not bound by this call.
      if (Expression.LeftExpToken() != nullptr && ExpressionTables(Query, left, *Expression.LeftExpToken()))
        return true;
      if (Expression.RightExpToken() != nullptr && ExpressionTables(Query, right, *Expression.RightExpToken()))
        return true;
      const bool differ = MergeTableSets(left, right, Tables);
      // Tested after the merge, so a.id = b.id answers false but still reports "a;b" in Tables.
      if (IsComparisonNode(Expression) && ComparesColumns(Expression)) return false;
      return differ;
    }
    case etEXTBINARY:
    case etFUNC: {
      // Answered before the arguments are visited, so their columns are not bound here.
      if (Expression.TokenOperator == eoSUBIN || Expression.TokenOperator == eoNOTSUBIN) return true;
      for (int32_t i = 0; i < Expression.ArgumentCount(); ++i) {
        TExpToken* argument = Expression.ArgumentAt(i);
        if (argument == nullptr) continue;
        AnsiString argumentTables;
        if (ExpressionTables(Query, argumentTables, *argument)) return true;
        AnsiString merged;
        // Tables is the running set of the arguments so far: for a function of a.x and b.y it goes
        // from "a" to "a;b", and the answer is true.
        if (MergeTableSets(Tables, argumentTables, merged)) {
          Tables = merged;
          return true;
        }
        Tables = merged;
      }
      return false;
    }
    case etFIELD: {
      // Must come before the table lookup: the column adds no table and its node stays unbound.
      if (IsCopiedSubSelectColumn(Query, Expression)) return false;
      TSourceTable* table = Query.ColumnSourceTable(Expression);
      if (table == nullptr) {
        // An unresolved column still counts under the alias it carries, but gets no table to read
        // from.
        Tables = Expression.SourceAlias;
        return false;
      }
      Expression.DataSource = table;
      Expression.SourceAlias = table->AliasName();
      // A number that is already set is kept; only 0 triggers the lookup by name.
      if (Expression.FieldNumber == 0) Expression.FieldNumber = table->FindField(Expression.FieldName);
      Tables = table->AliasName();
      return false;
    }
    case etCONST:
      // A constant can carry an alias too, and then counts as reading that table.
      Tables = Expression.SourceAlias;
      return false;
    default:
      return false;
  }
}

bool ComparesTables(const TDataQuery& Query, TExpToken& Expression) {
  if (IsAndOrNode(Expression)) {
    return (Expression.LeftExpToken() != nullptr && ComparesTables(Query, *Expression.LeftExpToken())) ||
           (Expression.RightExpToken() != nullptr && ComparesTables(Query, *Expression.RightExpToken()));
  }
  if (!IsComparisonNode(Expression) || !ComparesColumns(Expression)) return false;
  AnsiString left, right, merged;
  // Only the sets matter here, not the answers: a.x + b.y = a.z yields "a;b" and "a", where one
  // holds the other, so it does not count as comparing tables.
  ExpressionTables(Query, left, *Expression.LeftExpToken());
  ExpressionTables(Query, right, *Expression.RightExpToken());
  return MergeTableSets(left, right, merged);
}

bool ComparesColumns(const TExpToken& Comparison) {
  return Comparison.LeftExpToken() != nullptr && Comparison.RightExpToken() != nullptr &&
         ExpressionHasField(*Comparison.LeftExpToken()) && ExpressionHasField(*Comparison.RightExpToken());
}

bool ComparesOneColumnSide(const TExpToken& Comparison) {
  const bool left = Comparison.LeftExpToken() != nullptr && ExpressionHasField(*Comparison.LeftExpToken());
  const bool right = Comparison.RightExpToken() != nullptr && ExpressionHasField(*Comparison.RightExpToken());
  // False both for 5 = 5 and for a.x = b.y: exactly one side must read a column.
  return left != right;
}

}  // namespace kelvor
