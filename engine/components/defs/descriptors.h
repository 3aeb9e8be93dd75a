// Between the table component's definitions and the engine's 768-byte field
// and index descriptors, both ways: the descriptors a new or restructured
// table is made from (the index slots: 0 the primary index, 1 to 30 the
// secondary ones, 31 the full-text index "Sys Text"), and the definitions
// read back from an open cursor.
#pragma once

#include <cstdint>

#include <QString>

#include "components/defs/fielddefs.h"
#include "components/defs/indexdefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {
class TDataCursor;
struct TTableCreateParams;
}  // namespace kelvor

namespace kelvor::components {

// ---- Definitions to descriptors -------------------------------------------------------------

// The descriptor of one field, numbered FieldNum: name, description and
// the texts in Windows-1252 cut to their lengths (60 and 100), the engine
// type by the reverse map; Length the size of a string or byte string (38
// for a GUID), Decimals the size of a BCD.
TFieldDefinition BuildFieldDescriptor(const TKELVORFieldDef& Def, uint16_t FieldNum);

// What an index descriptor is built from.
struct TIndexDescription {
  QString Name{};
  QString Fields{};  // field names separated by ";"
  platform::TIndexOptions Options{};
  QString DescFields{};
  TIndexCompression Compression = TIndexCompression::icNone;
  bool NoKeyStatistics = false;
};
TIndexDescription DescriptionOf(const TKELVORIndexDef& Def);

// The descriptor of one index. Each key field becomes a field number:
// "RecordID" 65535, "RecordHash" 65534 (without letter case), any other
// name the FieldNo of the definition of that name in FieldDefs ("Das Feld
// '%s' wurde nicht gefunden" when there is none). Every key position of a
// field named in DescFields is descending. More than 128 key fields are
// refused.
TIndexDefinition BuildIndexDescriptor(const TIndexDescription& Index, const TKELVORFieldDefs& FieldDefs);

// How the fields of the table to be made are numbered: a new table numbers
// them by position; a restructured one keeps each FieldNo and numbers new
// fields (FieldNo 0), in order, above the highest number in use, which is
// how the engine maps old fields to new ones. Either way the number is
// written into the definition's FieldNo, which the index keys refer to.
enum class TFieldNumbering : uint8_t { fnByPosition, fnKeepExisting };

// Fills the field descriptors, the 32 index slots and the secondary-index
// count of Params from the definitions: a primary definition goes to slot 0
// and the others follow in their order; without one, slot 0 stays empty
// (the engine's automatic index on the record ID) and every definition is a
// secondary index. A second primary definition is refused ("Only one
// primary index allowed per table"). More secondary indexes than the slots
// hold are counted but not stored, so the engine refuses the count. Slot 31
// is the full-text index over TextIndexFields (empty: none).
void BuildTableDescriptors(TKELVORFieldDefs& FieldDefs, const TKELVORIndexDefs& IndexDefs,
                           const QString& TextIndexFields, TFieldNumbering Numbering, TTableCreateParams& Params);

// ---- Descriptors to definitions --------------------------------------------------------------

// Adds to IndexDefs the definition of an index descriptor (Primary: the
// descriptor of slot 0): name, the options of its flags, the key fields
// named by the definition whose FieldNo is the field number n (definitions
// without numbers: the n-th; "RecordID", "RecordHash" for the
// pseudo-fields; numbers no definition has left out) with the descending
// ones as DescFields, compression and statistics.
TKELVORIndexDef* IndexDefFromDescriptor(const TIndexDefinition& Descriptor, bool Primary,
                                        const TKELVORFieldDefs& FieldDefs, TKELVORIndexDefs& IndexDefs);
// The key fields of a descriptor as a ";"-separated list, named as above.
QString KeyFieldNames(const TIndexDefinition& Descriptor, const TKELVORFieldDefs& FieldDefs, bool DescendingOnly);

// Replaces FieldDefs with the open cursor's logical fields that are not
// hidden, in order. A field of an engine type the components cannot show
// is left out; an autoincrement field is never required.
void LoadFieldDefs(const TDataCursor& Cursor, TKELVORFieldDefs& FieldDefs);
// Replaces IndexDefs with the open cursor's indexes, the primary index
// (slot 0) first, then the secondary ones; names the key fields by FieldDefs.
void LoadIndexDefs(const TDataCursor& Cursor, const TKELVORFieldDefs& FieldDefs, TKELVORIndexDefs& IndexDefs);
// The fields of the open cursor's full-text index; empty when it has none.
QString TextIndexFieldsOf(const TDataCursor& Cursor, const TKELVORFieldDefs& FieldDefs);

}  // namespace kelvor::components
