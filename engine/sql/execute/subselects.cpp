// IN sub-select filters (see subselects.h).
#include "sql/execute/subselects.h"

#include <algorithm>
#include <optional>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "expressions/filterfold.h"
#include "foundation/base/fieldtypes.h"
#include "sql/joins/joinfilters.h"

namespace kelvor {

namespace {

// The sub-query's one visible column.
const TResultField& VisibleColumn(const TDataQuery& SubQuery) {
  const auto column = std::find_if(SubQuery.Parsed.ResultFields.begin(), SubQuery.Parsed.ResultFields.end(),
                                   [](const auto& Column) { return !Column->IsHidden; });
  if (column == SubQuery.Parsed.ResultFields.end()) SubQuery.ExecuteError("Internal error: sub-query without a column");
  return **column;
}

// That column as the sub-query's result cursor reads it. A live result is
// the source table's own cursor, whose filters read the table's records:
// the column is its select-list item over the table's fields. A copied
// result holds the column as a field of its own.
TExpTokenPtr ResultColumn(const TDataQuery& SubQuery, const TResultField& Field) {
  if (SubQuery.Prepared.LiveResult && Field.ExpressionTokens) return CursorFilterCopy(*Field.ExpressionTokens);
  TExpTokenPtr node = TExpToken::Make(etFIELD, eoNOTDEFINED);
  node->FieldName = Field.ResultName;
  node->FieldNumber = Field.ResultNum;
  node->DataType = Field.ResultDataType;
  node->SubType = Field.ResultSubType;
  node->DataDecimals = Field.ResultDataDecimals;
  node->SetDataSize(Field.ResultDataSize);
  return node;
}

}  // namespace

void TSubSelects::BuildSubSelectFilter(void* SubQuery, TExpToken& Node) {
  auto& query = *static_cast<TDataQuery*>(SubQuery);
  TDataCursor& result = *query.ResultTable();
  const auto existing = std::find_if(FFilters.begin(), FFilters.end(),
                                     [&](const TSubSelectFilter& Filter) { return Filter.SubQuery == &query; });
  if (existing != FFilters.end()) {
    result.ResetFilter(existing->Handle, &FQuery, &FFields, static_cast<uint32_t>(FQuery.Parsed.LocaleID));
    return;
  }
  TExpToken& operand = *Node.ArgumentAt(0);
  TEvaluationContext context;
  context.Data = &FQuery;
  context.FieldSource = &FFields;
  context.SubSelects = this;
  context.LocaleID = static_cast<uint32_t>(FQuery.Parsed.LocaleID);
  const TResultField& visible = VisibleColumn(query);
  TExpTokenPtr column = ResultColumn(query, visible);
  // c = value, the value kept linked to the outer operand so that a reset
  // evaluates it again for the next outer row.
  TExpTokenPtr value = EvaluateToConstant(*column, operand, context);
  value->TokenType = etCONST;
  value->TokenLiteral = ExpressionToText(&operand);
  value->ParamExpToken = &operand;
  TExpTokenPtr tree = TExpToken::Make(etBINARY, eoEQ);
  tree->DataType = fldBoolean;
  tree->SetDataSize(2);
  // UPPER (or LOWER) of one outer column against the same function in the
  // sub-query's column: the values compare without regard to case.
  const TExpToken* selected = visible.ExpressionTokens.get();
  tree->CaseInsensitive = TExpressionVerifier::IsUpperLowerOfField(operand) && selected != nullptr &&
                          TExpressionVerifier::IsUpperLowerFunction(*selected) &&
                          selected->TokenOperator == operand.TokenOperator;
  tree->SetLeftExpToken(std::move(column));
  tree->SetRightExpToken(std::move(value));
  const AnsiString text = ExpressionToText(&Node);
  const TFilterHandle handle =
      result.AddFilter(&FQuery, std::nullopt, tree.get(), nullptr, {.FreeTokens = true});
  tree.release();  // the filter's now
  FFilters.push_back({&query, handle});
  if (FPlan != nullptr) {
    const TFilter& filter = *FindCursorFilter(result, handle);
    FPlan->AddLine("Sub-Query Execution");
    FPlan->AddLine("-------------------");
    FPlan->AddLine({});
    plan::Expression(*FPlan, Node);
    FPlan->AddLine(AnsiString(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                   OptimizeLevelText(filter.OptimizeLevel()) + " and is estimated to cost " +
                   AnsiString(std::to_string(filter.FilterTokens()->OptimizeCost)) + " bytes per candidate row");
    FPlan->AddLine({});
  }
  result.ActivateFilter(handle);
}

int64_t TSubSelects::SubSelectRecordCount(void* SubQuery) {
  return static_cast<TDataQuery*>(SubQuery)->ResultTable()->RecordCount();
}

}  // namespace kelvor
