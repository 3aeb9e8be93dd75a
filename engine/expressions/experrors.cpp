// Raising the errors of the expression-language objects.
#include "expressions/experrors.h"

#include "foundation/engine/dataengine.h"

namespace kelvor {

// Combines the stored error code, table and database names with the caller's message and position
// into one engine error. Control does not return, so callers need no path after it.
void TExpressionErrorSettings::RaiseExpressionError(const AnsiString& Message, int32_t Line, int32_t Column) const {
  GetDataEngine().RaiseError(FErrorCode, TErrorContext()
                                             .WithMessage(Message)
                                             .WithPosition(Line, Column)
                                             .WithTable(FErrorTableName)
                                             .WithDatabase(FErrorDBName));
}

}  // namespace kelvor
