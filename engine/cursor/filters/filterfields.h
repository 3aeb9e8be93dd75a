// Columns of a filter: binding a parsed column to the table's field (the type
// checker's callback) and handing the evaluator its values from a record
// buffer. Fixed-size fields and strings are read in place by prepared
// expressions; BLOB values are read whole from the BLOB file.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/filters/filterhost.h"
#include "expressions/evaluate.h"

namespace kelvor {

// The type checker's field callback: ClientData is the TFilterHost. Binds a
// column to the table's physical field of its name (false for an unknown
// name): number, type, subtype, size and decimals; the alias is dropped.
bool BindFilterField(void* ClientData, TExpToken& FieldToken);

class TFilterFieldSource : public TExpFieldSource {
 public:
  explicit TFilterFieldSource(TFilterHost& Host) : FHost(Host) {}

  bool FieldLocation(const TExpToken& Field, TFieldLocation& Location) override;
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override;

 private:
  const TFieldDefinition& Definition(const TExpToken& Field);

  TFilterHost& FHost;
  // The last BLOB value read (valid until the next call).
  std::vector<uint8_t> FBlobValue;
};

}  // namespace kelvor
