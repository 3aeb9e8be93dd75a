// Small builders of expression trees for the expression tests.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor::testtrees {

inline TExpTokenPtr Field(std::string_view name, std::string_view alias = {}) {
  auto node = TExpToken::Make(etFIELD, eoNOTDEFINED, name);
  node->FieldName = name;
  node->SourceAlias = alias;
  return node;
}

inline TExpTokenPtr Int(int32_t value, std::string_view literal) {
  auto node = TExpToken::Make(etCONST, eoNOTDEFINED, literal);
  node->SetIntegerValue(value);
  return node;
}

inline TExpTokenPtr Str(std::string_view value, std::string_view literal) {
  auto node = TExpToken::Make(etCONST, eoNOTDEFINED, literal);
  node->SetStringValue(value);
  return node;
}

inline TExpTokenPtr Unary(TExpOperator op, std::string_view literal, TExpTokenPtr operand) {
  auto node = TExpToken::Make(etUNARY, op, literal);
  node->SetLeftExpToken(std::move(operand));
  return node;
}

inline TExpTokenPtr Binary(TExpOperator op, std::string_view literal, TExpTokenPtr left, TExpTokenPtr right,
                           TExpTokenType type = etBINARY) {
  auto node = TExpToken::Make(type, op, literal);
  node->SetLeftExpToken(std::move(left));
  node->SetRightExpToken(std::move(right));
  return node;
}

// A node with arguments (etFUNC or etEXTBINARY); nil arguments stay nil slots.
inline TExpTokenPtr WithArgs(TExpTokenType type, TExpOperator op, std::string_view literal,
                             std::vector<TExpTokenPtr> args) {
  auto node = TExpToken::Make(type, op, literal);
  node->SetArgumentCount(static_cast<int32_t>(args.size()));
  for (size_t i = 0; i < args.size(); ++i) node->SetArgumentAt(static_cast<int32_t>(i), std::move(args[i]));
  return node;
}

template <typename... Args>
TExpTokenPtr Func(TExpOperator op, std::string_view literal, Args&&... args) {
  std::vector<TExpTokenPtr> list;
  (list.push_back(std::forward<Args>(args)), ...);
  return WithArgs(etFUNC, op, literal, std::move(list));
}

template <typename... Args>
TExpTokenPtr Ext(TExpOperator op, std::string_view literal, Args&&... args) {
  std::vector<TExpTokenPtr> list;
  (list.push_back(std::forward<Args>(args)), ...);
  auto node = WithArgs(etEXTBINARY, op, literal, std::move(list));
  node->DataType = fldBoolean;
  node->SetDataSize(2);
  return node;
}

}  // namespace kelvor::testtrees
