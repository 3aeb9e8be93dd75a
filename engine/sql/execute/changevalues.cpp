// Values written by INSERT and UPDATE, BLOB release and change detection
// (see changevalues.h).
#include "sql/execute/changevalues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// The most bytes of a value copied for conversion and writing (a string
// column holds at most 512 characters and its terminator).
constexpr int32_t kValueBufferSize = 513;

bool IsRawBytesValueType(uint16_t Type) { return Type == fldBlob || Type == fldBytes || Type == fldVarBytes; }

// A BLOB or bytes value "converts" to a column of another kind than text or
// bytes only as its raw bytes: no literal gives such a value, and a bound
// one (a parameter's type is known only when the statement runs) is refused.
bool ConvertsOnlyAsRawBytes(uint16_t ValueType, uint16_t ColumnType) {
  return ValueType != ColumnType && IsRawBytesValueType(ValueType) && ColumnType != fldString &&
         !IsRawBytesValueType(ColumnType);
}

// Whether a value in its record encoding is one a literal of its type could
// give: a date from 1 January 1 to 31 December 9999, a time within its day,
// a timestamp within those days, a finite float, a well-formed BCD within the
// currency range. The engine's arithmetic raises before it makes any other;
// only a bound value can bring one.
bool StorableValue(uint16_t Type, const uint8_t* Value) {
  switch (Type) {
    case fldDate: {
      const auto day = LoadUnaligned<int32_t>(Value);
      return day >= 1 && day <= kMaxDayNumber;
    }
    case fldTime: {
      const auto ms = LoadUnaligned<int32_t>(Value);
      return ms >= 0 && ms < kMSecsPerDay;
    }
    case fldTimestamp: {
      const auto ms = LoadUnaligned<double>(Value);
      return ms >= static_cast<double>(kMSecsPerDay) && ms < (kMaxDayNumber + 1.0) * kMSecsPerDay;
    }
    case fldFloat: return std::isfinite(LoadUnaligned<double>(Value));
    case fldBcd: {
      int64_t currency = 0;
      return TryBcdValueToCurrency(LoadUnaligned<TBcd>(Value), currency);
    }
    default: return true;
  }
}

}  // namespace

TColumnValues::TColumnValues(TDataQuery& Query, TDataCursor& Target, bool Update)
    : FQuery(Query), FTarget(Target), FUpdate(Update) {
  size_t room = kValueBufferSize;
  for (const auto& column : Query.Parsed.UpdateFields) room = std::max<size_t>(room, column->DataSize);
  FBuffer.resize(room);
}

void TColumnValues::Write(uint8_t* Row, const TEvaluationContext& Context) {
  const auto& columns = FQuery.Parsed.UpdateFields;
  const auto& values = FQuery.Parsed.UpdateValues;
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    const TUpdateField& column = *columns[i];
    TExpToken& value = *values[i]->ExpressionTokens;
    EvaluateExpression(value, Context);
    if (value.IsNull) {
      if (FUpdate && column.DataType == fldBlob) {
        // A stored value is emptied in place.
        int32_t size = 0;
        FTarget.OpenBlob(column.FieldNum, Row, bmReadWrite, size, {.UsePhysicalFields = true});
        FTarget.TruncateBlob(column.FieldNum, Row, 0, true);
      } else {
        FTarget.PutPhysicalField(column.FieldNum, Row, nullptr);
      }
    } else if (column.DataType == fldBlob) {
      WriteBlob(column, value, Row);
    } else {
      WriteScalar(column, *values[i], value, Row);
    }
  }
}

void TColumnValues::WriteBlob(const TUpdateField& Column, TExpToken& Value, uint8_t* Row) {
  int32_t size = 0;
  if (Value.DataType == fldString) {
    size = static_cast<int32_t>(Value.StringValue().size());
  } else if (Value.DataType == fldBlob && Value.SubType == fstMemo) {
    size = std::max(Value.DataSize() - 1, 0);
  } else {
    size = std::max(Value.DataSize(), 0);
  }
  const uint8_t* bytes = Value.Value();
  size = std::min(size, Value.ValueBufferSize());
  int32_t stored = 0;
  FTarget.OpenBlob(Column.FieldNum, Row, bmReadWrite, stored, {.UsePhysicalFields = true});
  if (FUpdate) FTarget.TruncateBlob(Column.FieldNum, Row, 0, true);
  if (size > 0) FTarget.PutBlob(Column.FieldNum, Row, 0, bytes, size, true);
}

void TColumnValues::WriteScalar(const TUpdateField& Column, const TUpdateValue& Source, TExpToken& Value,
                                uint8_t* Row) {
  const int32_t size = std::clamp(Value.DataSize(), 0, kValueBufferSize);
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  std::memcpy(FBuffer.data(), Value.Value(), static_cast<size_t>(std::min(size, Value.ValueBufferSize())));
  const char* statement = FUpdate ? " in UPDATE statement" : " in INSERT statement";
  if (!StorableValue(Value.DataType, FBuffer.data())) {
    FQuery.ExecuteError("Invalid value for column " + Column.FieldName + statement);
  }
  if (Column.DataType != Value.DataType &&
      (ConvertsOnlyAsRawBytes(Value.DataType, Column.DataType) ||
       !ConvertFieldValue(Value.DataType, static_cast<uint16_t>(size), Value.DataDecimals, Column.DataType,
                          Column.DataSize, Column.DataDecimals, FBuffer.data()))) {
    const AnsiString& literal = Source.ExpressionLiteral.empty() ? Value.TokenLiteral : Source.ExpressionLiteral;
    FQuery.ExecuteError("Internal error: type mismatch between column " + Column.FieldName +
                        " and constant value " + literal + statement);
  }
  if (!StorableValue(Column.DataType, FBuffer.data())) {
    FQuery.ExecuteError("Invalid value for column " + Column.FieldName + statement);
  }
  FTarget.PutPhysicalField(Column.FieldNum, Row, FBuffer.data());
}

TRowBlobsScope::~TRowBlobsScope() {
  if (!FHasBlobs) return;
  try {
    FTarget.FreeAllBlobs(true);
  } catch (...) {
    // Freeing values only gives memory back; an error of the row goes on.
  }
}

TNoChangeDetection::TNoChangeDetection(TDataQuery& Query) : FQuery(Query) { Set(true); }

TNoChangeDetection::~TNoChangeDetection() { Set(false); }

void TNoChangeDetection::Set(bool Value) {
  const TSourceTable& target = *FQuery.MasterSourceTable();
  for (auto& table : FQuery.Parsed.SourceTables) {
    if (!table->IsOpen() || table->DataDirectory() != target.DataDirectory()) continue;
    if (!SameTextAnsi(table->TableName(), target.TableName())) continue;
    table->DataCursor()->SetNoCursorChangeDetection(Value);
  }
}

}  // namespace kelvor
