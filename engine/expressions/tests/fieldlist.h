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
  TFieldDefinition& AddField(const char* Name, uint8_t Type, uint8_t ASubType, uint16_t ALength, uint8_t ADecimals) {
    TFieldDefinition field;
    std::memset(&field, 0, sizeof field);
    field.FieldNum = static_cast<uint16_t>(FFields.size() + 1);
    field.FieldName.Set(Name);
    field.DataType = Type;
    field.SubType = ASubType;
    field.Length = ALength;
    field.Decimals = ADecimals;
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

  // `Text` parsed as a cursor filter and type-checked against these fields
  // (undetermined types allowed, conditions rewritten when asked). `Rest`
  // receives whether tokens were left after the expression.
  TExpTokenPtr ParseFilter(std::string_view Text, bool TransformBooleans, bool* Rest = nullptr) {
    TExpressionParser parser;
    parser.SetErrorCode(KELVOR_INVALIDFILTER);
    parser.SetErrorContext("filter expression");
    parser.SetExpression(Text);
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression1(TParseOptions{pmAllowExtPredicates});
    if (Rest != nullptr) *Rest = parser.Token() != tkEnd;
    TExpressionVerifier verifier(this);
    verifier.SetErrorCode(KELVOR_INVALIDFILTER);
    verifier.SetErrorContext("filter expression");
    verifier.SetFieldCallback(this, BindFieldFromSource);
    verifier.VerifyExpression(*tree, TransformBooleans, true);
    return tree;
  }

 protected:
  std::vector<TFieldDefinition> FFields;
};

}  // namespace kelvor::testtable
