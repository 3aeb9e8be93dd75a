// Binding the column references of a statement's expressions while the type
// checker walks them: the binders for columns of the source tables and for
// the columns of conditions (WHERE, scan and join conditions), a scope that
// sets a binder for its lifetime, and the type check of a condition.
#pragma once

#include "expressions/expverify.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// The type checker's binder for columns of a query's source tables: the
// column's table (its data source), number, the table's alias and the
// column's type. False for a name no source table has. ClientData is the
// TDataQuery.
bool BindSourceColumn(void* ClientData, TExpToken& Field);

// The binder of conditions: a column is bound as by BindSourceColumn within
// the query it was written in (an enclosing query's column in a sub-select
// within that query). ClientData is the TDataQuery being prepared.
bool BindConditionColumn(void* ClientData, TExpToken& Field);

// The type checker binds with Binder while the scope lasts.
class TBinderScope {
 public:
  TBinderScope(TExpressionVerifier& Verifier, void* ClientData, pVerifyFieldCallback Binder) : FVerifier(Verifier) {
    FVerifier.SetFieldCallback(ClientData, Binder);
  }
  ~TBinderScope() { FVerifier.SetFieldCallback(nullptr, nullptr); }
  TBinderScope(const TBinderScope&) = delete;
  TBinderScope& operator=(const TBinderScope&) = delete;

 private:
  TExpressionVerifier& FVerifier;
};

// Type-checks a condition of Query (WHERE, scan or join condition) with the
// condition binder; it must be a boolean (a bare boolean column becomes
// "= TRUE"). Raises through the statement's type checker (KELVOR_SQLPARSE with the
// position).
void VerifyCondition(TDataQuery& Query, TExpToken& Condition, bool AllowUnknownTypes);

}  // namespace kelvor
