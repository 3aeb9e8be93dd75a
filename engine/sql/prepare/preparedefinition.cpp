// Preparation of CREATE TABLE, ALTER TABLE and CREATE INDEX.
#include "sql/model/dataquery.h"
#include "sql/prepare/preparekinds.h"

namespace kelvor {

void PrepareCreateTable(TDataQuery& Query) {
  Query.ExecuteError("CREATE TABLE statements cannot be prepared yet");
}

void PrepareAlterTable(TDataQuery& Query) {
  Query.ExecuteError("ALTER TABLE statements cannot be prepared yet");
}

void PrepareCreateIndex(TDataQuery& Query) {
  Query.ExecuteError("CREATE INDEX statements cannot be prepared yet");
}

}  // namespace kelvor
