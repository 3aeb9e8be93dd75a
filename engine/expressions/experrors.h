// Where the errors of an expression-language object go: the error code it
// raises with, the database and table named in the error, and the context
// ("filter expression", "SQL statement") its messages end with. The
// expression parser, the type checker and the import parser share it.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

class TExpressionErrorSettings {
 public:
  uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(uint16_t Value) { FErrorCode = Value; }
  const AnsiString& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value) { FErrorDBName = Value; }
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  const AnsiString& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value) { FErrorContext = Value; }

 protected:
  ~TExpressionErrorSettings() = default;

  // Raises the engine error with this code, table and database, the message
  // as given (callers add the context) and the position.
  [[noreturn]] void RaiseExpressionError(const AnsiString& Message, int32_t Line, int32_t Column) const;

  uint16_t FErrorCode = 0;
  AnsiString FErrorDBName;
  AnsiString FErrorTableName;
  AnsiString FErrorContext;
};

}  // namespace kelvor
