// Columns of a filter: binding a parsed column to the table's field (the type
// checker's callback) and handing the evaluator its values from a record
// buffer. Fixed-size fields and strings are read in place by prepared
// expressions; BLOB values are read whole from the BLOB file.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/filters/filterhost.h"
#include "expressions/evaluate.h"
#include "expressions/functioncursor.h"

namespace kelvor {

// The type checker's field callback: ClientData is the TFilterTextHost. Binds a
// column to the table's physical field of its name (false for an unknown
// name): number, type, subtype, size and decimals; the alias is dropped.
bool BindFilterField(void* ClientData, TExpToken& FieldToken);

// Also hands TEXTSEARCH, TEXTOCCURS and LASTAUTOINC the cursor behind the
// filter's columns.
class TFilterFieldSource : public TExpFieldSource, public TFunctionCursorSource {
 public:
  explicit TFilterFieldSource(TFilterHost& Host) : FHost(Host), FFunctions(Host) {}

  bool FieldLocation(const TExpToken& Field, TFieldLocation& Location) override;
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override;
  TFunctionCursor* CursorOfDataSource(void* DataSource) override {
    // A column names its cursor by the host's text part (BindFilterField).
    return DataSource == static_cast<TFilterTextHost*>(&FHost) ? &FFunctions : nullptr;
  }

 private:
  class TFunctions : public TFunctionCursor {
   public:
    explicit TFunctions(TFilterHost& Host) : FHost(Host) {}
    bool TextSearch(uint16_t FieldNumber, std::string_view FieldName, std::string_view SearchText,
                    std::string_view Value) override {
      return FHost.FilterTextSearch(FieldNumber, FieldName, SearchText, Value);
    }
    int32_t TextOccurs(uint16_t FieldNumber, std::string_view FieldName, std::string_view SearchText,
                       std::string_view Value) override {
      return FHost.FilterTextOccurs(FieldNumber, FieldName, SearchText, Value);
    }
    int32_t LastAutoIncID() override { return FHost.FilterLastAutoIncID(); }
    AnsiString TableName() override { return FHost.FilterTableName(); }

   private:
    TFilterHost& FHost;
  };

  const TFieldDefinition& Definition(const TExpToken& Field);

  TFilterHost& FHost;
  TFunctions FFunctions;
  // The last BLOB value read (valid until the next call).
  std::vector<uint8_t> FBlobValue;
  // The last record hash computed for a record (valid until the next call).
  TMD5Digest FHash{};
};

// Whether Node holds for a record whose every column is NULL (the answer a
// term gives for a NULL column), evaluated under the table's locale.
bool MatchesNullRecord(TFilterHost& Host, TFilterFieldSource& Fields, TExpToken& Node);

}  // namespace kelvor
