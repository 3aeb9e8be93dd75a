// The request and completed definitions a kept result table is known by.
#include "foundation/database/keptresult.h"

#include <cstring>
#include <utility>

#include "foundation/base/memory.h"

namespace kelvor {

namespace {

// Beyond this, a kept table would hold more memory (or temporary disk) than
// a new one costs to make.
constexpr int64_t kMaxKeptFileBytes = int64_t{1} << 20;

// Compares the raw bytes of whole objects, so a difference in padding or in an unused part of a
// definition counts as a difference too. Two empty vectors are equal without calling memcmp,
// because data() of an empty vector may be null.
template <class T>
bool SameBytes(const std::vector<T>& A, const std::vector<T>& B) {
  return A.size() == B.size() && (A.empty() || std::memcmp(A.data(), B.data(), A.size() * sizeof(T)) == 0);
}

// Copies the definitions in position order, with positions counted from 1. It stops at the first
// position without a definition; the copy is then shorter than FieldCount(), and Keepable refuses
// the table while the file still reports that larger count.
std::vector<TFieldDefinition> CompletedFields(TDataTable& Table) {
  TDataFile& file = Table.DataFile();
  std::vector<TFieldDefinition> fields;
  fields.reserve(file.FieldCount());
  for (int32_t position = 1; position <= file.FieldCount(); ++position) {
    const TFieldDefinition* field = file.GetFieldDefinitionByPos(position);
    if (field == nullptr) break;
    fields.push_back(*field);
  }
  return fields;
}

// The result has IndexCount() + 2 elements: slot 0, one slot per index, then the full-text slot.
// With 3 indexes, elements 0 to 3 are slots 0 to 3 and element 4 is the full-text slot.
// SameIndexes relies on this order.
std::vector<TIndexDefinition> CompletedIndexes(TDataTable& Table) {
  const TIndexFile& file = Table.IndexFile();
  std::vector<TIndexDefinition> indexes;
  indexes.reserve(file.IndexCount() + 2u);
  for (int32_t slot = 0; slot <= file.IndexCount(); ++slot) {
    indexes.push_back(file.GetIndexDefinition(static_cast<uint8_t>(slot)));
  }
  indexes.push_back(file.GetIndexDefinition(kTextIndexSlot));
  return indexes;
}

// The header values a create sets and a table's owner may change; the page
// and block sizes as the create rounded them.
bool SameHeader(TDataTable& Table, const TTableCreateParams& Request) {
  // Request holds the sizes as they were asked for while the file holds the rounded ones, so the
  // request's sizes are rounded here before comparing: 4090 asked for matches 4096 in the file.
  const TDataFile& file = Table.DataFile();
  return file.LocaleID() == Request.LocaleID && file.UserMajorVersion() == Request.UserMajorVersion &&
         file.UserMinorVersion() == Request.UserMinorVersion && file.Encrypted() == Request.Encrypted &&
         file.IndexPageSize() == RoundUpToMultiple(Request.IndexPageSize, 8) &&
         file.BlobBlockSize() == RoundUpToMultiple(Request.BlobBlockSize, 8) &&
         file.Description() == Request.Description;
}

// The counts are compared first, so a table that gained or lost a field is told at once. Element i
// belongs to position i + 1, and a position without a definition counts as a change.
bool SameFields(TDataTable& Table, const std::vector<TFieldDefinition>& Fields) {
  TDataFile& file = Table.DataFile();
  if (file.FieldCount() != Fields.size()) return false;
  for (size_t i = 0; i < Fields.size(); ++i) {
    const TFieldDefinition* field = file.GetFieldDefinitionByPos(static_cast<int32_t>(i + 1));
    if (field == nullptr || std::memcmp(field, &Fields[i], sizeof(TFieldDefinition)) != 0) return false;
  }
  return true;
}

// Once the size is known to be IndexCount() + 2, each slot number is a valid element number and
// back() is the full-text slot that CompletedIndexes put last.
bool SameIndexes(TDataTable& Table, const std::vector<TIndexDefinition>& Indexes) {
  const TIndexFile& file = Table.IndexFile();
  if (file.IndexCount() + 2u != Indexes.size()) return false;
  for (uint8_t slot = 0; slot <= file.IndexCount(); ++slot) {
    if (std::memcmp(&file.GetIndexDefinition(slot), &Indexes[slot], sizeof(TIndexDefinition)) != 0)
      return false;
  }
  return std::memcmp(&file.GetIndexDefinition(kTextIndexSlot), &Indexes.back(), sizeof(TIndexDefinition)) ==
         0;
}

}  // namespace

// Table must still be as its creation left it, since what is copied here is what Keepable later
// measures it against. The serial and both versions are taken with the definitions, so the first
// Keepable of an unchanged table needs no byte comparison.
TResultTableShape::TResultTableShape(TTableCreateParams Request, TDataTable& Table)
    : FRequest(std::move(Request)),
      FFields(CompletedFields(Table)),
      FIndexes(CompletedIndexes(Table)),
      FTableSerial(Table.Serial()),
      FFieldsVersion(Table.DataFile().FieldsVersion()),
      FIndexesStamp(Table.IndexFile().DefinitionsStamp()) {}

// Sizes are compared as asked for, not rounded: requests for 4090 and 4096 differ here although
// both may lead to the same page size. The plain values come first, so the definition bytes are
// compared only when all of those agree.
bool TResultTableShape::SameRequest(const TTableCreateParams& Request) const {
  const TTableCreateParams& kept = FRequest;
  return kept.LocaleID == Request.LocaleID && kept.UserMajorVersion == Request.UserMajorVersion &&
         kept.UserMinorVersion == Request.UserMinorVersion && kept.Encrypted == Request.Encrypted &&
         kept.Password == Request.Password && kept.Description == Request.Description &&
         kept.IndexPageSize == Request.IndexPageSize && kept.BlobBlockSize == Request.BlobBlockSize &&
         kept.LastAutoIncID == Request.LastAutoIncID && kept.IndexCount == Request.IndexCount &&
         kept.UseTemporaryFlag == Request.UseTemporaryFlag && kept.IsResultSet == Request.IsResultSet &&
         SameBytes(kept.FieldDefinitions, Request.FieldDefinitions) &&
         SameBytes(kept.IndexDefinitions, Request.IndexDefinitions);
}

// The header values are checked on every call, outside the version shortcut below, which covers
// definitions only. The three files together may reach 1048576 bytes; one byte more and the table
// is not kept.
bool TResultTableShape::Keepable(TDataTable& Table) {
  if (!SameHeader(Table, FRequest)) return false;
  const uint32_t fieldsVersion = Table.DataFile().FieldsVersion();
  const uint32_t indexesStamp = Table.IndexFile().DefinitionsStamp();
  // One moved number does not refuse the table, it only calls for the byte comparison.
  if (Table.Serial() != FTableSerial || fieldsVersion != FFieldsVersion || indexesStamp != FIndexesStamp) {
    if (!SameFields(Table, FFields) || !SameIndexes(Table, FIndexes)) return false;
    // The definitions proved equal, so the new serial and versions become the ones to compare
    // with, and the next call can skip the bytes again. They are stored only after both
    // comparisons passed.
    FTableSerial = Table.Serial();
    FFieldsVersion = fieldsVersion;
    FIndexesStamp = indexesStamp;
  }
  // The counts are header values beside the definitions.
  if (Table.DataFile().FieldCount() != FFields.size() ||
      Table.IndexFile().IndexCount() + 2u != FIndexes.size())
    return false;
  // The sizes the files' headers give (no seek to their ends).
  return Table.DataFileSize() + Table.IndexFileSize() + Table.BlobFileSize() <= kMaxKeptFileBytes;
}

}  // namespace kelvor
