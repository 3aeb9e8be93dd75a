// TRecordValues: a cursor's field values in its record buffers. It finds a
// field's definition (a logical position, a physical number or position, a
// name, the pseudo-fields RecordID and RecordHash), reads and writes values
// by the rules every writer follows, computes the computed fields of a record
// (their expressions evaluated over the record's physical values), starts new
// records (cleared, defaults filled in) and computes the record hash. It
// works on the cursor's TRecordFields, the table's definitions and record
// buffers alone; what depends on the kind of cursor (where the table's
// definitions live, the locale, whether the table keeps its hashes, how a
// BLOB value is read, the cursor's error) is its site's (TRecordValueSite), so
// that every kind of cursor holds one.
//
// FieldNum counts logical fields (GetField, PutField, GetFieldDefinition) or
// physical ones (the Physical variants); the pseudo-fields' numbers name them
// in both. A field that does not exist raises the site's error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/records/recordfields.h"
#include "expressions/evaluate.h"
#include "expressions/exptoken.h"
#include "foundation/base/md5.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// What the values ask of the cursor that holds them.
class TRecordValueSite {
 public:
  // The data file whose definitions are the table's physical fields
  // (nullptr while the cursor is closed).
  virtual TDataFile* ValueDefinitions() const = 0;
  // Fields are found by their numbers rather than their positions (while a
  // restructure maps them).
  virtual bool ValueFieldsByNumber() const = 0;
  // The table keeps each record's hash in its header (else it is computed
  // when asked).
  virtual bool ValueHashesStored() const = 0;
  // The cursor reads a statement's result (its hidden fields stay out of the hash).
  virtual bool ValueResultSet() const = 0;
  // The locale string values are written under.
  virtual uint32_t ValueLocaleID() const = 0;
  // The cursor's error for a field that does not exist (KELVOR_OUTOFRANGE),
  // naming the field as FieldContext gives it.
  [[noreturn]] virtual void RaiseValueField(std::string_view FieldContext) const = 0;
  // The whole BLOB value of a physical field of Record (not blank).
  virtual void ReadValueBlob(uint16_t FieldNum, const uint8_t* Record, std::vector<uint8_t>& Value) = 0;

 protected:
  ~TRecordValueSite() = default;
};

class TRecordValues {
 public:
  TRecordValues(TRecordFields& Fields, TRecordValueSite& Site) : FFields(Fields), FSite(Site) {}
  TRecordValues(const TRecordValues&) = delete;
  TRecordValues& operator=(const TRecordValues&) = delete;

  // ---- Definitions ----
  uint16_t FieldCount() const { return FFields.Count(); }
  uint16_t RecordSize() const { return FFields.RecordSize(); }
  const TFieldDefinition* LogicalFieldDefinition(int32_t Position) const { return FFields.ByPosition(Position); }
  // The table's definition of a field (its number while fields go by number,
  // else its position; the pseudo-fields by their numbers); nullptr for none.
  const TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum) const {
    TDataFile* data = FSite.ValueDefinitions();
    if (data == nullptr) return nullptr;
    if (FieldNum == kRecordIDFieldNum) return data->GetFieldDefinitionByPos(-1);
    if (FieldNum == kRecordHashFieldNum) return data->GetFieldDefinitionByPos(-2);
    return FSite.ValueFieldsByNumber() ? data->GetFieldDefinitionByNumber(FieldNum)
                                       : data->GetFieldDefinitionByPos(FieldNum);
  }
  // Inline: every field value read or written looks its field up.
  const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const {
    const std::span<const TFieldDefinition> fields = FFields.Definitions();
    if (!FSite.ValueFieldsByNumber() && FieldNum >= 1 && FieldNum <= fields.size()) return fields[FieldNum - 1u];
    return FindFieldDefinition(FieldNum);
  }
  // GetFieldDefinition beyond the logical positions: pseudo-fields, numbers
  // while fields go by number, and the error.
  const TFieldDefinition& FindFieldDefinition(uint16_t FieldNum) const;
  const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t FieldNum) const;
  const TFieldDefinition& GetFieldDefinitionByPos(int32_t FieldIndex) const;
  const TFieldDefinition& GetFieldDefinitionByName(std::string_view NameOfField) const;
  bool FieldExists(std::string_view NameOfField) const { return FFields.ByName(NameOfField) != nullptr; }
  // The table's definitions, raising for none.
  const TFieldDefinition& PhysicalField(uint16_t FieldNum) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByName(std::string_view NameOfField) const;
  // The table's definition of a logical field's origin (nullptr when it has none).
  const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField) const;
  // The table's position of a field (-1 RecordID, -2 RecordHash, 0 none).
  int32_t GetPhysicalFieldNumber(std::string_view NameOfField) const;
  // The table's definition of a field by name, the pseudo-fields included
  // (nullptr for none): what a filter's column binds to.
  const TFieldDefinition* PhysicalFieldForName(std::string_view NameOfField) const;
  uint16_t PhysicalFieldCount() const;
  // The table's position of a field by name (0: none).
  uint16_t PhysicalFieldPosition(std::string_view Name) const;
  uint16_t PhysicalRecordSize() const;
  uint16_t BlobFieldCount() const;
  // The data file's index of a field number (-1, -2 for the pseudo-fields).
  static int32_t PseudoIndex(uint16_t FieldNum);

  // ---- Values ----
  void GetField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer, bool& IsBlank) const {
    ReadField(GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
  }
  void GetPhysicalField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer, bool& IsBlank) const {
    ReadField(PhysicalField(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
  }
  void PutField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer, bool WriteToExpressions,
                bool BlobEmpty) {
    WriteField(GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, WriteToExpressions, BlobEmpty);
  }
  void PutPhysicalField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer, bool BlobEmpty) {
    WriteField(PhysicalField(FieldNum), RecordBuffer, FieldBuffer, false, BlobEmpty);
  }
  // A field of RecordBuffer as GetField reads it; the value's bytes (the
  // computed hash for the record hash pseudo-field when hashes are not stored).
  const uint8_t* ReadField(const TFieldDefinition& Field, const uint8_t* RecordBuffer, void* FieldBuffer,
                           bool& IsBlank) const;
  // A computed field is written only WriteToExpressions, a pseudo-field
  // never; after a stored field the computed fields are computed again.
  void WriteField(const TFieldDefinition& Field, uint8_t* RecordBuffer, const void* FieldBuffer,
                  bool WriteToExpressions, bool BlobEmpty);

  // ---- Computed fields ----
  void SetFieldExpression(uint16_t Position, TExpTokenPtr Tree);
  const TExpToken* FieldExpression(uint16_t Position) const { return FFields.Expression(Position); }
  void CalculateExpressionFields(uint8_t* RecordBuffer);
  // The evaluator's supply of a physical field's value (by the node's field
  // number, else its name) from the record being computed.
  TFieldValueRef ExpressionFieldValue(const void* RecordBuffer, const TExpToken& Token);
  // A computation is under way (a cursor then stays as it is).
  bool Computing() const { return FCalculatingExpressions || FSupplyingField; }

  // ---- New records and the record hash ----
  void ClearRecord(uint8_t* RecordBuffer) const { FFields.ClearRecord(RecordBuffer); }
  // Cleared, then each stored field's default (BLOB fields excepted).
  void InitRecord(uint8_t* RecordBuffer);
  TMD5Digest CalcRecordHash(const uint8_t* RecordBuffer) const;
  TMD5Digest RecordHash(const uint8_t* RecordBuffer) const {
    return FSite.ValueHashesStored() ? GetRecordHash(RecordBuffer) : CalcRecordHash(RecordBuffer);
  }
  // The values kept between calls go (a renewed or closed cursor).
  void Restart();

 private:
  // The hash of a record whose fields lie one after another (the plan's
  // end not 0), in one pass over its bytes; false without such a plan.
  bool HashContiguousFields(const uint8_t* RecordBuffer, size_t Size, TMD5Digest& Digest) const;

  TRecordFields& FFields;
  TRecordValueSite& FSite;
  // The hash of the pseudo-field read from a record (its stored bytes are no hash).
  mutable TMD5Digest FComputedHash{};
  // The zeroed copy a record hash is computed over (kept: every row appended
  // to a result table is hashed, with no allocation per row).
  mutable std::vector<uint8_t> FHashWork;
  // The flags keep the evaluation of computed fields from starting again
  // inside itself.
  bool FCalculatingExpressions = false;
  bool FSupplyingField = false;
  // The BLOB value last handed to the evaluator (it copies it at once).
  std::vector<uint8_t> FExpressionBlobValue;
};

}  // namespace kelvor
