// The checks the parser makes while it builds the FROM list and the select
// list: duplicate table aliases, the aggregates of select-list expressions
// (each becomes a hidden result column) and the calculation of an aggregate
// column.
#include <utility>
#include <vector>

#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/text/textlib.h"
#include "sql/parser/queryparser.h"

namespace kelvor {

namespace {

// The first aggregate call in a tree, the tree itself included (nullptr when none).
TExpToken* FindAggregate(TExpToken& Tree) {
  // An explicit stack stands in for recursion, so a deeply nested expression uses no extra call
  // frames. Absent children are pushed as nullptr and dropped when popped.
  std::vector<TExpToken*> pending{&Tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etFUNC && IsAggregateOperator(node->TokenOperator)) return node;
    // The last pushed is the first popped, so pushing in reverse visits the left operand, the
    // right operand and then the arguments from first to last.
    for (int32_t i = node->ArgumentCount() - 1; i >= 0; --i) pending.push_back(node->ArgumentAt(i));
    pending.push_back(node->RightExpToken());
    pending.push_back(node->LeftExpToken());
  }
  return nullptr;
}

// Operators outside this list give rcNone, the value ParseSelectList takes to mean a column
// without a calculation.
TResultCalculation CalculationOf(TExpOperator Aggregate) {
  switch (Aggregate) {
    case eoSUM: return rcSum;
    case eoRUNSUM: return rcRunSum;
    case eoMIN: return rcMin;
    case eoMAX: return rcMax;
    case eoAVG: return rcAvg;
    case eoSTDDEV: return rcStdDev;
    case eoCOUNT: return rcCount;
    case eoLIST: return rcList;
    default: return rcNone;
  }
}

}  // namespace

// Table is already in SourceTables when this runs, so it is told apart by address, not by name.
// The error points to where the table name starts, not to its alias, because AddSourceTable
// records the position before it reads the name.
void TQueryParser::CheckDuplicateTableName(const AnsiString& Name, const TSourceTable& Table) {
  for (const auto& other : FQuery.Parsed.SourceTables) {
    if (other.get() != &Table && SameTextAnsi(other->AliasName(), Name)) {
      FVerifier.GeneralError(Table.Line, Table.Column, "Duplicate table or table correlation name " + Name);
    }
  }
}

void TQueryParser::AddHiddenAggregates(TExpToken& Expression) {
  // Walked in text order without recursion: operands, then arguments.
  std::vector<TExpToken*> pending{&Expression};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    // A column met here is outside every aggregate, since the walk never goes below an aggregate
    // call. In SUM(a) + b, b is refused and a is not visited.
    if (node->TokenType == etFIELD) {
      FVerifier.GeneralError(node->Line, node->Column, "Invalid use of non-aggregated column in expression");
    }
    if (node->TokenType == etFUNC && IsAggregateOperator(node->TokenOperator)) {
      auto hidden = std::make_unique<TResultField>(FQuery);
      hidden->IsHidden = true;
      // The hidden column owns a copy of the call, while the original node stays in the
      // expression. The copy must be in place before SetCalculationType, which reads
      // ExpressionTokens.
      hidden->ExpressionTokens = CopyExpressionWithPositions(node);
      SetCalculationType(*hidden, ExpressionToText(node));
      // The raw pointer is taken before the move below empties the unique_ptr. The column itself
      // stays at the same address, so the link holds for as long as HiddenResultFields owns it.
      node->DataSource = hidden.get();
      FQuery.Parsed.HiddenResultFields.push_back(std::move(hidden));
      continue;
    }
    for (int32_t i = node->ArgumentCount() - 1; i >= 0; --i) pending.push_back(node->ArgumentAt(i));
    pending.push_back(node->RightExpToken());
    pending.push_back(node->LeftExpToken());
  }
}

void TQueryParser::SetCalculationType(TResultField& Column, const AnsiString& Literal) {
  TExpToken& aggregate = *Column.ExpressionTokens;
  TExpToken* argument = aggregate.ArgumentAt(0);
  if (argument != nullptr) {
    // The search starts at the argument, because starting at the call itself would always find
    // that call. SUM(MAX(a)) is refused at the position of MAX.
    if (TExpToken* nested = FindAggregate(*argument)) {
      FVerifier.GeneralError(nested->Line, nested->Column, "Invalid nesting of aggregate functions");
    }
  }
  Column.CalculationType = CalculationOf(aggregate.TokenOperator);
  FQuery.Parsed.HasAggregateCalcs = true;
  switch (Column.CalculationType) {
    case rcRunSum: FQuery.Parsed.HasRunSums = true; break;
    case rcAvg: FQuery.Parsed.HasAvgs = true; break;
    case rcStdDev: FQuery.Parsed.HasStdDevs = true; break;
    case rcList:
      // The comma stands unless a second argument is given. That argument must be a constant
      // string, and a NULL one gives an empty separator.
      Column.ListSeparator = AnsiString(",");
      // The separator is evaluated once, now.
      if (TExpToken* separator = aggregate.ArgumentAt(1)) Column.ListSeparator = EvaluateConstantString(*separator);
      break;
    default: break;
  }
  // SUM(Price) takes over the name of its column and is not marked as an expression; only
  // CalculationType sets it apart from plain Price. SUM(Price * 2), or a call without an argument,
  // is an expression known by its text.
  if (argument != nullptr && argument->TokenType == etFIELD) {
    Column.AliasName = argument->SourceAlias;
    Column.SetFieldName(argument->FieldName);
    Column.ExpressionLiteral = argument->TokenLiteral;
    Column.ResultName.clear();  // named when the statement is prepared
    Column.IsExpression = false;
  } else {
    Column.IsExpression = true;
    Column.ExpressionLiteral = Literal;
    FQuery.Parsed.HasExpressions = true;
  }
}

}  // namespace kelvor
