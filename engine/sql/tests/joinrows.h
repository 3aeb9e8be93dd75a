// Reads the joined rows of a SELECT from its text, for the tests of the join
// code while query preparation and execution are being built: the statement
// is parsed, its tables opened, its select list checked, its join tree set
// up, its WHERE split and its join conditions reduced as preparation does;
// then, as a canned SELECT's run does, the WHERE parts are pushed down, the
// join order optimised and the joined rows read by the nested loop, each row
// passing the scan conditions giving its select list, evaluated, as texts.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "sql/execute/executekinds.h"
#include "sql/joins/joinreading.h"
#include "sql/joins/joinreduction.h"
#include "sql/model/columnbinding.h"
#include "sql/optimizer/joinorder.h"
#include "sql/optimizer/joinsetup.h"
#include "sql/optimizer/wherepushdown.h"
#include "sql/optimizer/wheresplit.h"
#include "sql/prepare/columnchecks.h"
#include "sql/statement/querystatement.h"

namespace kelvor::testing {

using TRow = std::vector<std::string>;

// A value as text: "NULL", numbers in decimal, texts as they are.
inline std::string ValueText(const TExpToken& Value) {
  if (Value.IsNull) return "NULL";
  char text[64];
  switch (Value.DataType) {
    case fldString: return std::string(Value.StringValue());
    case fldBoolean: return Value.ValueAs<uint16_t>() != 0 ? "TRUE" : "FALSE";
    case fldSmallInt: return std::to_string(Value.ValueAs<int16_t>());
    case fldWord: return std::to_string(Value.ValueAs<uint16_t>());
    case fldInteger: return std::to_string(Value.ValueAs<int32_t>());
    case fldLargeInt: return std::to_string(Value.ValueAs<int64_t>());
    case fldFloat: std::snprintf(text, sizeof text, "%.15g", Value.ValueAs<double>()); return text;
    default: return "?";
  }
}

class TJoinedSelect {
 public:
  // Prepares Text on Statement; with WithPlan the join code's plan lines are kept in Plan.
  TJoinedSelect(TQueryStatement& Statement, const std::string& Text, bool WithPlan = false)
      : FQuery(Parsed(Statement, Text)), FReader(FQuery, WithPlan ? &Plan : nullptr), FWithPlan(WithPlan) {
    for (size_t i = 0; i < FQuery.SourceTables.size(); ++i) {
      FQuery.SourceTables[i]->JoinOrder = static_cast<uint16_t>(i + 1);
      FQuery.SourceTables[i]->Open(false);
    }
    TColumnChecks(FQuery).VerifySelectList();
    for (auto& table : FQuery.SourceTables) table->InitializeCurRecordBuffer();
    TJoinSetup setup(FQuery);
    setup.LinkSourceTables();
    setup.AddJoinExpressions(true);
    setup.ConvertRightOuterJoins();
    SplitWhere();
    setup.SortByJoinOrder();
    setup.RemoveRedundantLinks();
    if (FQuery.ScanExpressionTokens != nullptr) VerifyCondition(FQuery, *FQuery.ScanExpressionTokens, true);
    TJoinReduction reduction(FQuery, FReader.RowFields());
    reduction.VerifyJoins(true);
    reduction.ReduceJoins();
    SplitWhere();
  }

  TDataQuery& Query() { return FQuery; }
  TJoinReader& Reader() { return FReader; }

  // One run: filters set up afresh, the rows read forward (or backward).
  std::vector<TRow> Rows(bool Backward = false) {
    kelvor::ResetForExecution(FQuery);
    TPlanSink* plan = FWithPlan ? &Plan : nullptr;
    TWherePushDown pushDown(FQuery, plan);
    pushDown.WriteWherePlanHeader();
    pushDown.PushDownWhere(true);
    if (FQuery.JoinedResult) TJoinOrdering(FQuery, FReader, plan).OptimizeJoinOrder();
    pushDown.PushDownWhere(false);
    std::vector<TRow> rows;
    TSourceTable& master = *FQuery.MasterSourceTable();
    bool read = Backward ? FReader.LastRecordRead(master, jtNone) : FReader.FirstRecordRead(master, jtNone);
    while (read) {
      if (Passes(FQuery.ScanExpressionTokens.get()) && Passes(FQuery.TempScanExpressionTokens.get()))
        rows.push_back(SelectList());
      read = Backward ? FReader.PriorRecordRead(master) : FReader.NextRecordRead(master);
    }
    return rows;
  }

  TPlanLines Plan;

 private:
  static TDataQuery& Parsed(TQueryStatement& Statement, const std::string& Text) {
    Statement.ParseStatement(Text);
    return *Statement.DataQuery();
  }
  void SplitWhere() {
    if (FQuery.WhereExpressionTokens == nullptr) return;
    VerifyCondition(FQuery, *FQuery.WhereExpressionTokens, true);
    TWhereSplit(FQuery).SplitWhereExpression();
  }

  bool Passes(TExpToken* Condition) {
    return Condition == nullptr || ConditionHolds(FQuery, *Condition, FReader.RowFields());
  }

  TRow SelectList() {
    TRow row;
    TEvaluationContext context;
    context.FieldSource = &FReader.RowFields();
    context.LocaleID = static_cast<uint32_t>(FQuery.LocaleID);
    for (auto& column : FQuery.ResultFields) {
      if (column->IsHidden) continue;
      EvaluateExpression(*column->ExpressionTokens, context);
      row.push_back(ValueText(*column->ExpressionTokens));
    }
    return row;
  }

  TDataQuery& FQuery;
  TJoinReader FReader;
  bool FWithPlan;
};

}  // namespace kelvor::testing
