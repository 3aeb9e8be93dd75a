// The reference for filter tests: a filter text parsed and type-checked
// against a cursor's table as written (not folded, not prepared, no index),
// evaluated by the plain tree walk on every live record read straight from
// the data file. What a cursor shows under the same filter must be exactly
// the records this model selects.
#pragma once

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "expressions/evaluate.h"
#include "expressions/exprparser.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor::testing {

class TFilterModel : public TExpressionFieldSource, public TExpFieldSource {
 public:
  explicit TFilterModel(TLocalCursor& Cursor) : FCursor(Cursor) {}

  // The record IDs of the live records that pass Text.
  std::set<int32_t> Select(std::string_view Text) {
    TExpressionParser parser;
    TExpTokenPtr tree = parser.ParseFilterExpression(Text);
    TExpressionVerifier verifier;
    verifier.SetFieldCallback(static_cast<TExpressionFieldSource*>(this), BindFieldFromSource);
    verifier.VerifyExpression(*tree, true, true);
    std::set<int32_t> ids;
    const int32_t used = FCursor.PhysicalRecordsUsed();
    for (int32_t number = 1; number <= used; ++number) {
      TPinnedRecord record;
      if (!FCursor.FetchRecord(number, false, rdNone, record, false)) throw std::runtime_error("table changed");
      if (record->Status() != rsActive) continue;
      EvaluateExpression(*tree, record->Buffer(), static_cast<TExpFieldSource*>(this),
                         static_cast<uint32_t>(FCursor.LocaleID()));
      if (tree->ValueAs<uint16_t>() != 0) ids.insert(GetRecordID(record->Buffer()));
    }
    return ids;
  }

  // TExpressionFieldSource
  const TFieldDefinition* FindFieldByName(std::string_view Name) const override {
    const int32_t number = FCursor.GetPhysicalFieldNumber(Name);
    return number > 0 ? FCursor.GetPhysicalFieldDefinition(static_cast<uint16_t>(number)) : nullptr;
  }
  const TFieldDefinition* FindFieldByNumber(uint16_t Number) const override {
    return FCursor.GetPhysicalFieldDefinition(Number);
  }
  void* FieldDataSource() override { return this; }

  // TExpFieldSource
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override {
    const TFieldDefinition& f = *FCursor.GetPhysicalFieldDefinition(Field.FieldNumber);
    const auto* record = static_cast<const uint8_t*>(Data);
    return {record + f.Offset + 1, f.DataSize, record[f.Offset] == 0};
  }

 private:
  TLocalCursor& FCursor;
};

// The record IDs a cursor shows, walking forward or backward in its active order.
inline std::vector<int32_t> VisibleIDs(TLocalCursor& Cursor, bool Forward) {
  std::vector<uint8_t> buffer(Cursor.RecordSize());
  std::vector<int32_t> ids;
  if (Forward) {
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(buffer.data()) == 0) ids.push_back(GetRecordID(buffer.data()));
  } else {
    Cursor.SetToEnd();
    while (Cursor.GetPriorRecord(buffer.data()) == 0) ids.push_back(GetRecordID(buffer.data()));
  }
  return ids;
}

inline std::set<int32_t> VisibleSet(TLocalCursor& Cursor, bool Forward) {
  const std::vector<int32_t> ids = VisibleIDs(Cursor, Forward);
  return {ids.begin(), ids.end()};
}

}  // namespace kelvor::testing
