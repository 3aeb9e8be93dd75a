// The field definitions of a test table, as the type checker looks them up:
// the shared part of the expression tests' fake tables.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "expressions/exprparser.h"
#include "expressions/expverify.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/base/codepage.h"

namespace kelvor::testtable {

class TFieldList : public TExpressionFieldSource {
 public:
  // Adds a field after the others: its number, name, type, declared length
  // and decimals, the sizes the engine derives from them.
  TFieldDefinition& AddField(const char* name, uint8_t type, uint8_t subType, uint16_t length, uint8_t decimals) {
    TFieldDefinition field;
    std::memset(&field, 0, sizeof field);
    field.FieldNum = static_cast<uint16_t>(FFields.size() + 1);
    field.FieldName.Set(name);
    field.DataType = type;
    field.SubType = subType;
    field.Length = length;
    field.Decimals = decimals;
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);
    FFields.push_back(field);
    return FFields.back();
  }

  const std::vector<TFieldDefinition>& Fields() const { return FFields; }

  const TFieldDefinition* FindFieldByName(std::string_view Name) const override {
    for (const TFieldDefinition& f : FFields)
      if (SameTextAnsiCase(f.FieldName.View(), Name)) return &f;
    return nullptr;
  }
  const TFieldDefinition* FindFieldByNumber(uint16_t Number) const override {
    return Number >= 1 && Number <= FFields.size() ? &FFields[Number - 1] : nullptr;
  }
  void* FieldDataSource() override { return this; }

  // `text` parsed as a cursor filter and type-checked against these fields
  // (undetermined types allowed, conditions rewritten when asked). `rest`
  // receives whether tokens were left after the expression.
  TExpTokenPtr ParseFilter(std::string_view text, bool transformBooleans, bool* rest = nullptr) {
    TExpressionParser parser;
    parser.SetErrorCode(KELVOR_INVALIDFILTER);
    parser.SetErrorContext("filter expression");
    parser.SetExpression(text);
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression1(TParseOptions{pmAllowExtPredicates});
    if (rest != nullptr) *rest = parser.Token() != tkEnd;
    TExpressionVerifier verifier(this);
    verifier.SetErrorCode(KELVOR_INVALIDFILTER);
    verifier.SetErrorContext("filter expression");
    verifier.SetFieldCallback(this, BindFieldFromSource);
    verifier.VerifyExpression(*tree, transformBooleans, true);
    return tree;
  }

 protected:
  std::vector<TFieldDefinition> FFields;
};

}  // namespace kelvor::testtable
