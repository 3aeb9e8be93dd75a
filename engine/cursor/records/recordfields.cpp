// TRecordFields: lookups and the changes of a cursor's field definitions.
#include "cursor/records/recordfields.h"

#include <utility>

#include "foundation/text/textlib.h"

namespace kelvor {

void TRecordFields::Share(std::shared_ptr<const TSharedFieldList> List) {
  FHasValidityChecks = List->HasValidityChecks;
  FHasDefaultValues = List->HasDefaultValues;
  FHasExpressionFields = false;
  FHasAutoIncFields = List->HasAutoIncFields;
  FDefinitions = List->Fields;
  // The pointer aims at the list's Positions but shares ownership of the whole list, so the
  // positions stay valid after Own or DropDefinitions lets FList go.
  FPositions = std::shared_ptr<const TFieldPositions>(List, &List->Positions);
  // List is moved from last, because every line above still reads through it.
  FList = std::move(List);
}

void TRecordFields::Own(std::vector<TFieldDefinition>&& Fields) {
  auto own = std::make_shared<TSharedFieldList>();
  own->Fields = std::move(Fields);
  // The view refers to the vector inside the shared list. Moving the pointer into FList leaves
  // that vector where it is, and FList then keeps it alive.
  FDefinitions = own->Fields;
  FList = std::move(own);
}

void TRecordFields::DropDefinitions() {
  FDefinitions = {};
  FList.reset();
  FExpressions.clear();
}

void TRecordFields::Clear() {
  DropDefinitions();
  FCount = 0;
  FRecordSize = 0;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
  FPositions.reset();
}

const TFieldDefinition* TRecordFields::ByNumber(uint16_t FieldNum) const {
  for (const TFieldDefinition& field : FDefinitions) {
    if (field.FieldNum == FieldNum) return &field;
  }
  return nullptr;
}

const TFieldDefinition* TRecordFields::ByName(std::string_view Name) const {
  for (const TFieldDefinition& field : FDefinitions) {
    if (CompareTextAnsi(field.FieldName.View(), Name) == 0) return &field;
  }
  return nullptr;
}

bool TRecordFields::SetExpression(uint16_t Position, TExpTokenPtr Tree) {
  if (ByPosition(Position) == nullptr) return false;
  FExpressions.resize(FDefinitions.size());
  FExpressions[Position - 1u] = std::move(Tree);
  // The flag is worked out again over all slots, so a null Tree given for the last computed field
  // turns it off. A tree on a field whose ExpressionField is 0 does not count.
  FHasExpressionFields = false;
  for (size_t i = 0; i < FExpressions.size(); ++i) {
    if (FExpressions[i] && FDefinitions[i].ExpressionField != 0) FHasExpressionFields = true;
  }
  return true;
}

}  // namespace kelvor
