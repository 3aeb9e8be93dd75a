// TFieldBuilder: makes a cursor's logical field definitions. It builds them
// from a data file's definitions when the cursor opens (a list kept by the
// table and shared with its other cursors that would build the same one),
// and installs the lists a cursor is given instead (a result set's mapping,
// or its own definitions completed with origins and computed fields' room).
// It works on the cursor's TRecordFields and on definitions alone, so that
// every kind of cursor builds its fields the same way, whatever gives it its
// table's definitions.
#pragma once

#include <cstdint>
#include <span>

#include "cursor/records/recordfields.h"
#include "foundation/base/codepage.h"
#include "foundation/database/sharedfieldlist.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TDataEngine;
class TDataFile;

// Whose fields they are: the name the table was opened by and the database
// origin (the fields' origins carry both), and the context errors name.
struct TFieldSource {
  const AnsiString& TableName;
  const AnsiString& DatabaseOrigin;
  TErrorContext Context;
};

class TFieldBuilder {
 public:
  TFieldBuilder(TRecordFields& Fields, TDataEngine& Engine) : FFields(Fields), FEngine(Engine) {}
  TFieldBuilder(const TFieldBuilder&) = delete;
  TFieldBuilder& operator=(const TFieldBuilder&) = delete;

  // The fields of Data, shared through Kept. OriginKind is the origin rule:
  // 0 a cursor on a table names table, field and database; 1 a result set's
  // own table gives each field its own number; 2 a result set on its source
  // table leaves the origins as stored.
  void Build(TDataFile& Data, TSharedFieldLists& Kept, uint8_t OriginKind, const TFieldSource& Source);
  // Definitions (checked, at most the engine's field limit: KELVOR_FLDLIMIT)
  // become the cursor's own list, computed fields placed behind the record.
  // A refused mapping leaves the fields as they were.
  void Map(std::span<TFieldDefinition> Definitions, const TFieldSource& Source);
  // The cursor's fields become its own list, each with its origin and each
  // computed field placed behind the record.
  void MapDefault(const TFieldSource& Source);

  // Where the data file's fields lie now (see TFieldPositions).
  static void FindFieldPositions(TDataFile& Data, TFieldPositions& Positions);
  // FieldOrigin (table.field, cut at its size), OriginFieldNum and
  // FieldDatabaseOrigin.
  static void AssignFieldOrigin(TFieldDefinition& Field, const TFieldSource& Source);

 private:
  // Record space behind the record for an expression field: its Offset, and
  // RecordSize grown by its size (KELVOR_RECTOOBIG past the largest record).
  void PlaceExpressionField(TFieldDefinition& Field, int64_t& RecordSize, const TFieldSource& Source) const;

  TRecordFields& FFields;
  TDataEngine& FEngine;
};

}  // namespace kelvor
