// What the built-in and custom functions need of the cursor that owns a
// column or a table named in an expression: its full-text search, its last
// auto-increment value and its table name. The cursor and the SQL engine's
// source tables implement TFunctionCursor; the evaluator's field source, when
// it also implements TFunctionCursorSource, maps a node's DataSource to it.
// Without such a source the functions behave as for a missing cursor
// (TEXTSEARCH false, TEXTOCCURS 0, LASTAUTOINC 0, parameters named Param_N).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

class TFunctionCursor {
 public:
  virtual ~TFunctionCursor() = default;
  // Whether the words of `SearchText` occur in `Value`, the value of column
  // `FieldNumber` named `FieldName`, by the cursor's full-text rules.
  virtual bool TextSearch(uint16_t FieldNumber, std::string_view FieldName, std::string_view SearchText,
                          std::string_view Value) = 0;
  // How often those words occur in `Value`.
  virtual int32_t TextOccurs(uint16_t FieldNumber, std::string_view FieldName, std::string_view SearchText,
                             std::string_view Value) = 0;
  // The last auto-increment value the cursor's table handed out.
  virtual int32_t LastAutoIncID() = 0;
  // The proper name of the cursor's table.
  virtual AnsiString TableName() = 0;
};

class TFunctionCursorSource {
 public:
  virtual ~TFunctionCursorSource() = default;
  // The cursor behind a node's DataSource (a cursor, or an SQL source table's
  // cursor); nullptr when there is none.
  virtual TFunctionCursor* CursorOfDataSource(void* DataSource) = 0;
};

}  // namespace kelvor
