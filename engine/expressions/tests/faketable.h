// A one-record table for function and folding tests: field definitions for
// the type checker, the current record's values for the evaluator, and a fake
// cursor for the functions that ask one (text search, last auto-increment,
// table name). Expressions are parsed from text, type-checked and evaluated.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "expressions/evaluate.h"
#include "expressions/exprparser.h"
#include "expressions/expverify.h"
#include "expressions/functioncursor.h"
#include "fieldlist.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor::testtable {

class TFakeTable : public TFieldList,
                   public TExpFieldSource,
                   public TFunctionCursorSource,
                   public TFunctionCursor {
 public:
  explicit TFakeTable(std::string name = "T") : FName(std::move(name)) {}

  void Add(const char* name, uint8_t type, uint8_t subType = 0, uint16_t length = 0, uint8_t decimals = 0) {
    const TFieldDefinition& field = AddField(name, type, subType, length, decimals);
    FValues.emplace_back(static_cast<size_t>(field.DataSize), uint8_t{0});
    FNulls.push_back(true);
  }

  // Record values, by field name.
  template <typename T>
  void Set(std::string_view name, T value) {
    std::vector<uint8_t>& bytes = Slot(name);
    bytes.assign(bytes.size(), 0);
    std::memcpy(bytes.data(), &value, std::min(sizeof(T), bytes.size()));
    FNulls[Index(name)] = false;
  }
  void SetText(std::string_view name, std::string_view text) {
    std::vector<uint8_t>& bytes = Slot(name);
    if (FFields[Index(name)].DataType == fldBlob) bytes.assign(text.size(), 0);
    else bytes.assign(bytes.size(), 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    FNulls[Index(name)] = false;
  }
  void SetNull(std::string_view name) {
    std::vector<uint8_t>& bytes = Slot(name);
    bytes.assign(FFields[Index(name)].DataType == fldBlob ? 0 : bytes.size(), 0);
    FNulls[Index(name)] = true;
  }

  void* FieldDataSource() override { return this; }

  // ---- TExpFieldSource
  TFieldValueRef FieldValue(const void*, TExpToken& Field) override {
    const size_t k = Field.FieldNumber - 1u;
    return {FValues.at(k).data(), static_cast<int32_t>(FValues[k].size()), FNulls[k]};
  }

  // ---- TFunctionCursorSource / TFunctionCursor
  TFunctionCursor* CursorOfDataSource(void* DataSource) override { return DataSource == this ? this : nullptr; }
  bool TextSearch(uint16_t, std::string_view FieldName, std::string_view SearchText, std::string_view Value) override {
    LastSearchField = AnsiString(FieldName);
    return !SearchText.empty() && Value.find(SearchText) != std::string_view::npos;
  }
  int32_t TextOccurs(uint16_t, std::string_view, std::string_view SearchText, std::string_view Value) override {
    return static_cast<int32_t>(StrCountOccurrences(AnsiString(SearchText).c_str(), AnsiString(Value).c_str()));
  }
  int32_t LastAutoIncID() override { return LastAutoInc; }
  AnsiString TableName() override { return FName; }

  int32_t LastAutoInc = 0;
  AnsiString LastSearchField;

  // Parsed as a filter, type-checked against this table (no evaluation).
  TExpTokenPtr Parse(std::string_view text) {
    bool rest = false;
    TExpTokenPtr tree = ParseFilter(text, false, &rest);
    EXPECT_FALSE(rest) << text;
    return tree;
  }

  TEvaluationContext Context() { return {this, this, nullptr, 0}; }

 private:
  size_t Index(std::string_view name) const {
    const TFieldDefinition* f = FindFieldByName(name);
    EXPECT_NE(f, nullptr) << name;
    return f == nullptr ? 0 : f->FieldNum - 1u;
  }
  std::vector<uint8_t>& Slot(std::string_view name) { return FValues[Index(name)]; }

  std::string FName;
  std::vector<std::vector<uint8_t>> FValues;
  std::vector<bool> FNulls;
};

}  // namespace kelvor::testtable
