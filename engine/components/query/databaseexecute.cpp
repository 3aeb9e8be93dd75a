// The database component's Execute: one SQL text run through a query
// component. It lives with the query component because the database layer
// sits below the datasets.
#include <memory>

#include "components/query/query.h"
#include "components/session/database.h"
#include "components/session/session.h"

namespace kelvor::components {

int32_t TKELVORDatabase::Execute(const QString& SQL, TKELVORParams* Params, TKELVORQuery* Query) {
  Open();
  std::unique_ptr<TKELVORQuery> temporary;
  if (Query == nullptr) {
    temporary = std::make_unique<TKELVORQuery>(nullptr);
    Query = temporary.get();
  }
  Query->Close();
  Query->SetSessionName(Session() != nullptr ? Session()->SessionName() : SessionName());
  Query->SetDatabaseName(DatabaseName());
  Query->SetSQLText(SQL);
  if (Params != nullptr) Query->SetParams(*Params);
  Query->ExecSQL();
  return Query->RowsAffected();
}

}  // namespace kelvor::components
