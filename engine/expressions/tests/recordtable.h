// A table whose records have the engine's record layout, for tests and
// benchmarks of record-by-record evaluation: field definitions (with their
// record offsets) for the type checker, and a field source that hands out
// the columns of a record buffer, through the field callback and, for
// prepared expressions, as locations in the record. BLOB columns keep their
// contents beside the records (the record holds an index to them), as a
// cursor keeps them in its BLOB file.
//
// Record layout: a 25-byte header, then per field its not-null byte (0 NULL,
// 1 value) and DataSize bytes of value.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/evaluate.h"
#include "fieldlist.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor::testtable {

class TRecordTable : public TFieldList, public TExpFieldSource {
 public:
  static constexpr int32_t kRecordHeaderSize = 25;

  // Adds a field after the others, its value after theirs in the record.
  void Add(const char* Name, uint8_t Type, uint8_t SubType = 0, uint16_t Length = 0, uint8_t Decimals = 0) {
    TFieldDefinition& field = AddField(Name, Type, SubType, Length, Decimals);
    field.Offset = static_cast<uint16_t>(FRecordLength);
    FRecordLength += 1 + field.DataSize;
  }

  int32_t RecordLength() const { return FRecordLength; }
  const TFieldDefinition& Field(std::string_view Name) const {
    const TFieldDefinition* f = FindFieldByName(Name);
    if (f == nullptr) throw std::invalid_argument("no field " + std::string(Name));
    return *f;
  }

  // A record of NULL columns (all bytes zero).
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(static_cast<size_t>(FRecordLength), 0); }

  // Column values: fixed-size values in their record encoding (the bytes of
  // `Value`, cut or zero-filled to the field's size), texts zero-terminated
  // within the field, BLOBs beside the record.
  template <typename T>
  void Set(std::vector<uint8_t>& Record, std::string_view Name, const T& Value) const {
    const TFieldDefinition& f = Field(Name);
    uint8_t* data = Record.data() + f.Offset + 1;
    std::memset(data, 0, f.DataSize);
    std::memcpy(data, &Value, std::min<size_t>(sizeof(T), f.DataSize));
    Record[f.Offset] = 1;
  }
  void SetText(std::vector<uint8_t>& Record, std::string_view Name, std::string_view Text) {
    const TFieldDefinition& f = Field(Name);
    uint8_t* data = Record.data() + f.Offset + 1;
    std::memset(data, 0, f.DataSize);
    if (f.DataType == fldBlob) {
      const auto index = static_cast<int64_t>(FBlobs.size());
      FBlobs.emplace_back(Text);
      std::memcpy(data, &index, sizeof index);
    } else {
      std::memcpy(data, Text.data(), std::min<size_t>(Text.size(), f.DataSize));
    }
    Record[f.Offset] = 1;
  }
  void SetNull(std::vector<uint8_t>& Record, std::string_view Name) const {
    const TFieldDefinition& f = Field(Name);
    std::memset(Record.data() + f.Offset, 0, 1u + f.DataSize);
  }

  // Whether prepared expressions are told where columns lie (else every
  // column comes through FieldValue).
  bool GiveLocations = true;

  // ---- TExpFieldSource
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override {
    const TFieldDefinition& f = FFields.at(Field.FieldNumber - 1u);
    const auto* record = static_cast<const uint8_t*>(Data);
    const bool isNull = record[f.Offset] == 0;
    const uint8_t* data = record + f.Offset + 1;
    if (f.DataType == fldBlob) {
      if (isNull) return {nullptr, 0, true};
      int64_t index = 0;
      std::memcpy(&index, data, sizeof index);
      const std::string& blob = FBlobs.at(static_cast<size_t>(index));
      return {reinterpret_cast<const uint8_t*>(blob.data()), static_cast<int32_t>(blob.size()), false};
    }
    return {data, f.DataSize, isNull};
  }
  bool FieldLocation(const TExpToken& Field, TFieldLocation& Location) override {
    const TFieldDefinition* f = FindFieldByNumber(Field.FieldNumber);
    if (!GiveLocations || f == nullptr || f->DataType == fldBlob) return false;
    Location.NullOffset = f->Offset;
    Location.DataOffset = f->Offset + 1;
    Location.Size = f->DataSize;
    return true;
  }

  // Parsed as a cursor filter and type-checked against this table as a
  // cursor does (conditions rewritten, undetermined types allowed).
  TExpTokenPtr Parse(std::string_view Text, bool TransformBooleans = true) {
    return ParseFilter(Text, TransformBooleans);
  }

  TEvaluationContext Context(uint32_t ALocaleID = 0) {
    TEvaluationContext context;
    context.FieldSource = this;
    context.LocaleID = ALocaleID;
    return context;
  }

 private:
  int32_t FRecordLength = kRecordHeaderSize;
  std::vector<std::string> FBlobs;
};

}  // namespace kelvor::testtable
