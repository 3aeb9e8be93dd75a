// Coverage-guided fuzzing of the SQL parser: any statement text must end in
// a parsed model or an engine error, never in a crash or a sanitizer report.
// Input: the statement text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "sql/statement/querystatement.h"

namespace {

using namespace kelvor;

struct TFuzzDatabase {
  TFuzzDatabase() {
    User.Engine().Initialize("kelvor.lck");
    Database = &StartDataSession(User.Engine()).OpenDataDirectory("Memory", "");
  }
  TEngineInstanceUser User;
  TDataDirectory* Database = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzDatabase fuzz;
  TQueryStatement statement(*fuzz.Database);
  try {
    statement.ParseStatement(std::string_view(reinterpret_cast<const char*>(Data), Size));
  } catch (const EKELVOREngineError& error) {
    if (error.ErrorCode() != KELVOR_SQLPARSE) std::abort();
  }
  return 0;
}
