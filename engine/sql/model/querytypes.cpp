// Names of the statement kinds in messages.
#include "sql/model/querytypes.h"

namespace kelvor {

// Names a statement kind by its place in a table that follows TQueryType without gaps; qtNone and
// codes past qtRestore give "UNKNOWN".
std::string_view StatementKindName(uint8_t Kind) {
  static constexpr std::string_view kNames[] = {
      "SELECT",         "INSERT",       "UPDATE",       "DELETE",      "CREATE TABLE",  "ALTER TABLE",
      "EMPTY TABLE",    "OPTIMIZE TABLE", "EXPORT TABLE", "IMPORT TABLE", "VERIFY TABLE", "REPAIR TABLE",
      "UPGRADE TABLE",  "DROP TABLE",   "RENAME TABLE", "CREATE INDEX", "DROP INDEX",    "START TRANSACTION",
      "ROLLBACK",       "COMMIT",       "BACKUP",       "RESTORE"};
  if (Kind < qtSelect || Kind > qtRestore) return "UNKNOWN";
  // qtCreateTable (5) less qtSelect (1) reads entry 4, "CREATE TABLE".
  return kNames[Kind - qtSelect];
}

}  // namespace kelvor
