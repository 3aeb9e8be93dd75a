// TRecordFields: a cursor's logical field definitions and the record buffers
// they describe. It knows the fields a caller sees, in their positions (a
// list shared with the table's other cursors that built the same one, or the
// cursor's own after a field mapping or a changed definition), the size of
// the cursor's record buffers (the stored record, plus the values of
// computed fields placed behind it), where the table's fields lie, and the
// expression trees of computed fields. It works on definitions and buffers
// alone: no table file, lock or request, so that every kind of cursor holds
// one, whatever gives it its definitions.
//
// Lookups answer nullptr for a field that does not exist; raising is the
// cursor's, which names its table in the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/database/sharedfieldlist.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TRecordFields {
 public:
  // A list built from the table's definitions (shared with the table's other
  // cursors): its flags and field positions are taken over; no field is
  // computed yet.
  void Share(std::shared_ptr<const TSharedFieldList> List);
  // Fields become this cursor's own list (the flags, positions, count and
  // record size stay as they are).
  void Own(std::vector<TFieldDefinition>&& Fields);
  // The definitions and the computed fields' trees go; the count, the record
  // size, the flags and the positions stay (an open starts so, then shares).
  void DropDefinitions();
  // Everything goes (a closed cursor).
  void Clear();

  uint16_t Count() const { return FCount; }
  void SetCount(uint16_t Value) { FCount = Value; }
  uint16_t RecordSize() const { return FRecordSize; }
  void SetRecordSize(uint16_t Value) { FRecordSize = Value; }
  // Position p at index p - 1.
  std::span<const TFieldDefinition> Definitions() const { return FDefinitions; }
  // The list the definitions are a view of (nullptr without one).
  const TSharedFieldList* List() const { return FList.get(); }

  // The logical field at a position (1 to the definitions' count), of a
  // field number, of a name (compared as the engine compares names); the
  // position of one of the definitions.
  const TFieldDefinition* ByPosition(int32_t Position) const {
    if (Position < 1 || Position > static_cast<int32_t>(FDefinitions.size())) return nullptr;
    return &FDefinitions[static_cast<size_t>(Position - 1)];
  }
  const TFieldDefinition* ByNumber(uint16_t FieldNum) const;
  const TFieldDefinition* ByName(std::string_view Name) const;
  int32_t PositionOf(const TFieldDefinition& Field) const {
    return static_cast<int32_t>(&Field - FDefinitions.data()) + 1;
  }

  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  void SetHasExpressionFields(bool Value) { FHasExpressionFields = Value; }

  // Where the table's fields lie (see TFieldPositions): the shared list's,
  // or the cursor's own after it changed a definition; none while closed.
  const TFieldPositions& Positions() const {
    static const TFieldPositions kNone;
    return FPositions != nullptr ? *FPositions : kNone;
  }
  void SetPositions(std::shared_ptr<const TFieldPositions> Value) { FPositions = std::move(Value); }

  // The tree of the computed field at Position (false, nothing kept, when
  // there is no such field); HasExpressionFields follows: a field computed
  // by a tree exists.
  bool SetExpression(uint16_t Position, TExpTokenPtr Tree);
  const TExpToken* Expression(uint16_t Position) const {
    if (Position == 0 || Position > FExpressions.size()) return nullptr;
    return FExpressions[Position - 1u].get();
  }
  // The tree of the field at index i (position i + 1), for the evaluation;
  // ExpressionSlots is the count of indexes that may hold one.
  TExpToken* ExpressionAt(size_t Index) const { return FExpressions[Index].get(); }
  size_t ExpressionSlots() const { return FExpressions.size(); }

  // A record buffer of the cursor's size, every byte 0.
  void ClearRecord(uint8_t* RecordBuffer) const { std::memset(RecordBuffer, 0, FRecordSize); }

 private:
  std::shared_ptr<const TSharedFieldList> FList;
  std::span<const TFieldDefinition> FDefinitions;
  uint16_t FCount = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasAutoIncFields = false;
  bool FHasExpressionFields = false;
  std::shared_ptr<const TFieldPositions> FPositions;
  // By logical position - 1; empty until a tree is set.
  std::vector<TExpTokenPtr> FExpressions;
};

}  // namespace kelvor
