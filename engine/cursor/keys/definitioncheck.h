// The check and completion of a table's field and index definitions before
// the table is created or its structure changed: names trimmed and refused
// when reserved, duplicate or malformed; each field's data size and record
// offset; the primary index completed; every key size computed and held
// against the index page size; the full-text slot fixed. Also the index page
// size that suits a set of indexes.
//
// Definitions are changed in place, field by field and index by index; the
// first fault raises an engine error naming the table and database of the
// context (and the field or index) and leaves the definitions partly
// completed. Nothing here touches a file.
//
// Sizes the rules use:
//   record      25 header bytes (status, original number, record ID, hash),
//               then per stored field a not-null byte and DataSize bytes
//   key part    a not-null byte and the field's key size (8 for BCD, else
//               DataSize): DataSize + 1; the record ID 5, the record hash 17
//   key         the key parts, 1 to 4106 bytes and at most a third of the
//               page after its 13 header bytes; a non-unique index then
//               appends the 4-byte record ID (so keys reach 4110 bytes)
#pragma once

#include <cstdint>
#include <span>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

class TDataEngine;

// Slot 0 the primary index, 1 to the index count the secondary ones, 31 the
// full-text index.
using TIndexDefinitionSlots = std::span<TIndexDefinition, kIndexSlotCount>;
using TConstIndexDefinitionSlots = std::span<const TIndexDefinition, kIndexSlotCount>;

// The table-wide values a definition check looks at.
struct TTableDefinitionSettings {
  int32_t LocaleID = 0;
  bool Encrypted = false;
  AnsiString Password;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
};

class TDefinitionCheck {
 public:
  // Errors go through Engine with Context's table and database names.
  TDefinitionCheck(TDataEngine& Engine, TErrorContext Context);

  // The whole check, in this order: the password of an encrypted table
  // (KELVOR_INVALIDPASSWORD), the locale (KELVOR_CANNOTLOADLDDRV), the field
  // count 1..1024 (KELVOR_FLDLIMIT), the page size 1024..16384 and at most 30
  // secondary indexes (KELVOR_INDEXLIMIT), the BLOB block size 64..65536
  // (KELVOR_BLOBLIMIT), then the fields (offsets assigned) and the indexes.
  void ValidateDefinitions(const TTableDefinitionSettings& Settings, std::span<TFieldDefinition> Fields,
                           int32_t IndexCount, TIndexDefinitionSlots Indexes, bool AllowExpressionFields) const;
  // Its counts alone: 1..1024 fields (KELVOR_FLDLIMIT), 0..30 secondary
  // indexes (KELVOR_INDEXLIMIT). A remote cursor checks them before it
  // sends a definition, whose request carries them in 16 and 8 bits.
  void ValidateCounts(size_t FieldCount, int32_t IndexCount) const;
  // Field by field: names (KELVOR_INVALIDFIELDNAME), numbers, types, lengths,
  // compression and expression fields (KELVOR_INVALIDFLDTYPE), default and
  // limit texts (KELVOR_INVALIDVCHKSTRUCT); data sizes computed; with
  // AssignOffsets the stored fields laid out from offset 25.
  void ValidateFieldDefinitions(bool AssignOffsets, std::span<TFieldDefinition> Fields,
                                bool AllowExpressionFields) const;
  // Slots 0 to IndexCount, then the full-text slot: names
  // (KELVOR_INVALIDINDEXNAME, KELVOR_INDEXEXISTS), key fields
  // (KELVOR_INVALIDIDXDESC, KELVOR_SEARCHCOLREQD), key sizes
  // (KELVOR_INVALIDKEY); KeySize and KeyFieldCount completed. An index count
  // outside 0..30 is KELVOR_INDEXLIMIT.
  void ValidateIndexDefinitions(int32_t IndexPageSize, TIndexDefinitionSlots Indexes, int32_t IndexCount,
                                std::span<const TFieldDefinition> Fields) const;

  // The page size (4096, 8192 or 16384) whose pages hold the largest key of
  // slots 0 to IndexCount (up to 256, 512 or more bytes). Key fields that name
  // no given field, and BLOB fields, count nothing: the check refuses them.
  static int32_t GetMaxPageSize(std::span<const TFieldDefinition> Fields, int32_t IndexCount,
                                TConstIndexDefinitionSlots Indexes);

 private:
  [[noreturn]] void Raise(uint16_t ErrorCode, std::string_view FieldName = {}, std::string_view IndexName = {}) const;
  // What the walk over the whole array found of one field: another field
  // bears its name (ignoring case and outer blanks), or its number.
  struct TFieldClashes {
    bool DuplicateName = false;
    bool DuplicateNumber = false;
  };
  void ValidateField(std::span<TFieldDefinition> Fields, size_t Index, const TFieldClashes& Clashes,
                     bool AllowExpressionFields) const;
  void ValidateIndexName(TIndexDefinitionSlots Indexes, int32_t Slot, int32_t IndexCount) const;
  void ValidateFullTextIndex(TIndexDefinition& Definition, std::span<const TFieldDefinition> Fields) const;

  TDataEngine& FEngine;
  TErrorContext FContext;
};

}  // namespace kelvor
