// Execution of a prepared query: the plan's head and foot, the sub-queries
// and merge partners run first, the timing of the run and the dispatch by
// statement kind.
#include <cstdio>
#include <optional>
#include <string>

#include "foundation/os/os.h"
#include "sql/execute/executekinds.h"
#include "sql/execute/queryplan.h"
#include "sql/model/dataquery.h"

namespace kelvor {

namespace {

const char* MergeWording(TMergeType Type) {
  switch (Type) {
    case mtUnion: return "UNION";
    case mtUnionAll: return "UNION ALL";
    case mtIntersect: return "INTERSECT";
    case mtIntersectAll: return "INTERSECT ALL";
    case mtExcept: return "EXCEPT";
    case mtExceptAll: return "EXCEPT ALL";
    default: return "";
  }
}

// The statement's own query; sub-queries (an IN sub-select, the SELECT of an
// INSERT) and merge partners write their part of the plan inside its.
bool IsTopLevel(const TDataQuery& Query) { return Query.Parsed.SubSelectType == stNone && Query.Parsed.MergeType == mtNone; }

void WritePlanHead(TDataQuery& Query, TQueryPlan& Plan) {
  const char rule = IsTopLevel(Query) ? '=' : '-';
  Plan.Rule(rule);
  if (Query.Parsed.MergeType != mtNone) {
    Plan.AddLine(AnsiString(MergeWording(Query.Parsed.MergeType)) + " query");
  } else if (Query.Parsed.SubSelectType != stNone) {
    Plan.AddLine("Sub-query");
  } else {
    Plan.AddLine("SQL statement (Executed with 4.31 Build 3)");
  }
  Plan.Rule(rule);
  Plan.AddLine({});
  Plan.AddLine(PlanStatementText(Query.Parsed.StatementText));
  Plan.AddLine({});
}

void WritePlanFoot(TDataQuery& Query, TQueryPlan& Plan) {
  if (!IsTopLevel(Query)) {
    Plan.Rule('-');
    Plan.AddLine({});
    return;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.15g", Query.Run.ExecutionTime);
  Plan.Rule('=');
  Plan.AddLine(">>>>> " + AnsiString(std::to_string(Query.Run.RowsAffected)) + " rows affected in " + seconds +
               " seconds");
  Plan.Rule('=');
}

}  // namespace

bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
  const uint32_t start = CurrentTickCount();
  ResultSet = nullptr;
  Run.RowsAffected = 0;
  std::optional<TQueryPlan> plan;
  if (GeneratePlan()) {
    plan.emplace(*this);
    WritePlanHead(*this, *plan);
  }
  TDataCursor* partResult = nullptr;
  for (auto& subQuery : SubQueries) {
    if (!subQuery->ExecuteQuery(partResult)) return false;
  }
  for (auto& partner : MergeQueries) {
    if (!partner->ExecuteQuery(partResult)) return false;
  }
  bool completed = true;
  // IF EXISTS found the table missing when the statement was prepared: it may
  // have been made since, so look again; still missing, there is nothing to do.
  if (Run.TargetMissing) PrepareOwnKind();
  switch (Run.TargetMissing ? uint8_t{qtNone} : Parsed.QueryType) {
    case qtNone: break;
    case qtSelect: completed = ExecuteSelect(*this, ResultSet); break;
    case qtInsert: completed = ExecuteInsert(*this); break;
    case qtUpdate: completed = ExecuteUpdate(*this); break;
    case qtDelete: completed = ExecuteDelete(*this); break;
    case qtCreateTable: ExecuteCreateTable(*this); break;
    case qtAlterTable: ExecuteAlterTable(*this); break;
    case qtEmptyTable: ExecuteEmptyTable(*this); break;
    case qtOptimizeTable: ExecuteOptimizeTable(*this); break;
    case qtExportTable: ExecuteExportTable(*this); break;
    case qtImportTable: ExecuteImportTable(*this); break;
    case qtVerifyTable: ExecuteVerifyTable(*this); break;
    case qtRepairTable: ExecuteRepairTable(*this); break;
    case qtUpgradeTable: ExecuteUpgradeTable(*this); break;
    case qtDropTable: ExecuteDropTable(*this); break;
    case qtRenameTable: ExecuteRenameTable(*this); break;
    case qtCreateIndex: ExecuteCreateIndex(*this); break;
    case qtDropIndex: ExecuteDropIndex(*this); break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: ExecuteTransactionStatement(*this); break;
    default: ExecuteError(AnsiString(StatementKindName(Parsed.QueryType)) + " statements cannot be executed");
  }
  // The tick count is unsigned and wraps: a difference taken in unsigned
  // arithmetic is right across one wrap.
  const uint32_t elapsed = TicksElapsed(start, CurrentTickCount());
  Run.ExecutionTime = static_cast<double>(elapsed) / 1000.0;
  if (plan) WritePlanFoot(*this, *plan);
  return completed;
}

}  // namespace kelvor
