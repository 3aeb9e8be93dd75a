// Building and throwing the engine exception from the last-error record.
#include "foundation/engine/engineerror.h"

#include <charconv>

#include "foundation/engine/dataengine.h"

namespace kelvor {

EKELVOREngineError::EKELVOREngineError(uint16_t ErrorCode, const TLastError& Record)
    : FErrorCode(ErrorCode),
      FOSErrorCode(Record.OSErrorNumber),
      FSocketErrorCode(Record.SocketErrorNumber),
      FErrorRemoteName(Record.Context.RemoteName),
      FErrorUserName(Record.Context.UserName),
      FErrorDatabaseName(Record.Context.DatabaseName),
      FErrorTableName(Record.Context.TableName),
      FErrorFieldName(Record.Context.FieldName),
      FErrorIndexName(Record.Context.IndexName),
      FErrorMessage(Record.Context.Message),
      FErrorProcedureName(Record.Context.ProcedureName),
      FErrorEventName(Record.Context.EventName),
      FErrorLine(Record.Context.Line),
      FErrorColumn(Record.Context.Column) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, ErrorCode);
  FMessage = "KELVOR Engine Error # ";
  FMessage.append(digits, result.ptr);
  FMessage += ' ';
  FMessage += FormatErrorMessage(ErrorCode, Record);
}

void RaiseEngineError(uint16_t ErrorCode) { throw EKELVOREngineError(ErrorCode, GetDataEngine().LastError()); }

}  // namespace kelvor
