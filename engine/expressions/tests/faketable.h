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

// Plays the table, its field source and its open cursor in one object. Adding a field appends a
// definition in the base class and a value slot and NULL flag here, so field number minus one
// indexes the three lists alike. The setters overwrite the current record, and evaluation reads
// pointers into those same bytes through the context, which names this object for both sources.
// Add the fields first, then parse; after that the values may change between evaluations of one
// tree.
class TFakeTable : public TFieldList,
                   public TExpFieldSource,
                   public TFunctionCursorSource,
                   public TFunctionCursor {
 public:
  explicit TFakeTable(std::string Name = "T") : FName(std::move(Name)) {}

  void Add(const char* Name, uint8_t Type, uint8_t SubType = 0, uint16_t Length = 0, uint8_t Decimals = 0) {
    // The slot gets the size the base class derived from type and length, not the declared length.
    // A new field is NULL until a setter gives it a value.
    const TFieldDefinition& field = AddField(Name, Type, SubType, Length, Decimals);
    FValues.emplace_back(static_cast<size_t>(field.DataSize), uint8_t{0});
    FNulls.push_back(true);
  }

  // Record values, by field name.
  template <typename T>
  void Set(std::string_view Name, T Value) {
    std::vector<uint8_t>& bytes = Slot(Name);
    // Zeroing first keeps bytes of an earlier, wider value out. A narrower value is not
    // sign-extended, so callers name the field's own type, as in Set<int16_t> for a smallint.
    bytes.assign(bytes.size(), 0);
    std::memcpy(bytes.data(), &Value, std::min(sizeof(T), bytes.size()));
    FNulls[Index(Name)] = false;
  }
  void SetText(std::string_view Name, std::string_view Text) {
    std::vector<uint8_t>& bytes = Slot(Name);
    // A BLOB slot takes the length of the text. Other slots keep their size, so a longer text is
    // cut and a shorter one is padded with zeros.
    if (FFields[Index(Name)].DataType == fldBlob) bytes.assign(Text.size(), 0);
    else bytes.assign(bytes.size(), 0);
    std::memcpy(bytes.data(), Text.data(), std::min(Text.size(), bytes.size()));
    FNulls[Index(Name)] = false;
  }
  void SetNull(std::string_view Name) {
    std::vector<uint8_t>& bytes = Slot(Name);
    bytes.assign(FFields[Index(Name)].DataType == fldBlob ? 0 : bytes.size(), 0);
    FNulls[Index(Name)] = true;
  }

  // CursorOfDataSource compares with the address of the whole object, which a base part need not
  // share, so the base version is overridden.
  void* FieldDataSource() override { return this; }

  // ---- TExpFieldSource
  TFieldValueRef FieldValue(const void*, TExpToken& Field) override {
    // Field numbers start at 1. Number 0 wraps to a huge index, which at() rejects before the
    // unchecked accesses run.
    const size_t k = Field.FieldNumber - 1u;
    return {FValues.at(k).data(), static_cast<int32_t>(FValues[k].size()), FNulls[k]};
  }

  // ---- TFunctionCursorSource / TFunctionCursor
  TFunctionCursor* CursorOfDataSource(void* DataSource) override { return DataSource == this ? this : nullptr; }
  bool TextSearch(uint16_t, std::string_view FieldName, std::string_view SearchText, std::string_view Value) override {
    LastSearchField = AnsiString(FieldName);
    // find() would report an empty text at position 0, so an empty search is excluded first.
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
  TExpTokenPtr Parse(std::string_view Text) {
    bool rest = false;
    TExpTokenPtr tree = ParseFilter(Text, false, &rest);
    EXPECT_FALSE(rest) << Text;
    return tree;
  }

  TEvaluationContext Context() { return {this, this, nullptr, 0}; }

 private:
  size_t Index(std::string_view Name) const {
    const TFieldDefinition* f = FindFieldByName(Name);
    EXPECT_NE(f, nullptr) << Name;
    // An unknown name fails the test but still yields slot 0, so the run goes on to report further
    // failures.
    return f == nullptr ? 0 : f->FieldNum - 1u;
  }
  std::vector<uint8_t>& Slot(std::string_view Name) { return FValues[Index(Name)]; }

  std::string FName;
  std::vector<std::vector<uint8_t>> FValues;
  std::vector<bool> FNulls;
};

}  // namespace kelvor::testtable
