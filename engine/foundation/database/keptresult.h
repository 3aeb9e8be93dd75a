// What the in-memory database keeps of a canned SQL result's table when its
// statement goes, so that the next statement asking for the same table under
// the same name takes it up emptied instead of making, checking and opening
// new files (a statement prepared for every run asks for the same one each
// time): the request the table was made from, byte for byte, and the
// definitions its creation completed, to see at the keep that nothing
// reshaped the table while it served.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/database/datatable.h"

namespace kelvor {

class TResultTableShape {
 public:
  // Request as the statement gave it, and Table just made from it.
  TResultTableShape(TTableCreateParams Request, TDataTable& Table);

  // Request asks for this table: every value and definition byte equal.
  bool SameRequest(const TTableCreateParams& Request) const;
  // Table still has the definitions and header values it was made with,
  // and its files are small enough to be held on to.
  bool Keepable(TDataTable& Table);

 private:
  TTableCreateParams FRequest;
  std::vector<TFieldDefinition> FFields;
  // Slots 0 to the index count, then the full-text slot.
  std::vector<TIndexDefinition> FIndexes;
  // The table object (its serial) and its definition versions when its
  // definitions were last found equal to the ones above. Every change of a
  // definition moves one of the versions, but they count within one object
  // only (a table made anew on the result cursor starts them again): while
  // the object and both versions stand, the byte comparison (about 100
  // instructions per 768-byte definition, every statement) would find them
  // equal again.
  uint64_t FTableSerial = 0;
  uint32_t FFieldsVersion = 0;
  uint32_t FIndexesStamp = 0;
};

}  // namespace kelvor
