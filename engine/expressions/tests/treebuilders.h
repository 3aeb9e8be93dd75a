// Small builders of expression trees for the expression tests.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor::testtrees {

// The name serves as both the literal and FieldName. No data type or field number is set here.
inline TExpTokenPtr Field(std::string_view Name, std::string_view Alias = {}) {
  auto node = TExpToken::Make(etFIELD, eoNOTDEFINED, Name);
  node->FieldName = Name;
  node->SourceAlias = Alias;
  return node;
}

// Value and Literal are stored separately and not checked against each other, so the caller must
// keep them in step.
inline TExpTokenPtr Int(int32_t Value, std::string_view Literal) {
  auto node = TExpToken::Make(etCONST, eoNOTDEFINED, Literal);
  node->SetIntegerValue(Value);
  return node;
}

inline TExpTokenPtr Str(std::string_view Value, std::string_view Literal) {
  auto node = TExpToken::Make(etCONST, eoNOTDEFINED, Literal);
  node->SetStringValue(Value);
  return node;
}

// The single operand goes into the left slot, and the node takes it over.
inline TExpTokenPtr Unary(TExpOperator Op, std::string_view Literal, TExpTokenPtr Operand) {
  auto node = TExpToken::Make(etUNARY, Op, Literal);
  node->SetLeftExpToken(std::move(Operand));
  return node;
}

// Type is there for nodes that hold a left and a right operand but are not etBINARY.
inline TExpTokenPtr Binary(TExpOperator Op, std::string_view Literal, TExpTokenPtr Left, TExpTokenPtr Right,
                           TExpTokenType Type = etBINARY) {
  auto node = TExpToken::Make(Type, Op, Literal);
  node->SetLeftExpToken(std::move(Left));
  node->SetRightExpToken(std::move(Right));
  return node;
}

// A node with arguments (etFUNC or etEXTBINARY); nullptr arguments stay nullptr slots.
inline TExpTokenPtr WithArgs(TExpTokenType Type, TExpOperator Op, std::string_view Literal,
                             std::vector<TExpTokenPtr> Args) {
  auto node = TExpToken::Make(Type, Op, Literal);
  // The count comes first so that each SetArgumentAt has a slot to fill; a nullptr argument still
  // takes up its index.
  node->SetArgumentCount(static_cast<int32_t>(Args.size()));
  for (size_t i = 0; i < Args.size(); ++i) node->SetArgumentAt(static_cast<int32_t>(i), std::move(Args[i]));
  return node;
}

// The fold pushes the arguments from left to right. A braced list would not do, as its elements
// are const and cannot be moved from.
template <typename... Args>
TExpTokenPtr Func(TExpOperator Op, std::string_view Literal, Args&&... AArgs) {
  std::vector<TExpTokenPtr> list;
  (list.push_back(std::forward<Args>(AArgs)), ...);
  return WithArgs(etFUNC, Op, Literal, std::move(list));
}

// Unlike the other builders, this one also sets the result type, fldBoolean with a data size of 2,
// so the node is already typed when returned.
template <typename... Args>
TExpTokenPtr Ext(TExpOperator Op, std::string_view Literal, Args&&... AArgs) {
  std::vector<TExpTokenPtr> list;
  (list.push_back(std::forward<Args>(AArgs)), ...);
  auto node = WithArgs(etEXTBINARY, Op, Literal, std::move(list));
  node->DataType = fldBoolean;
  node->SetDataSize(2);
  return node;
}

}  // namespace kelvor::testtrees
