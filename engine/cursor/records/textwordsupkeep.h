// The full-text index's share in record changes. The cursor's insert, update
// and delete call these at the points where the record's words must follow
// the record; the full-text index supplies the object (TDataCursor::
// SetTextWordsUpkeep). Without one the cursor keeps no words.
//
// Each call runs under the table's write lock (or inside the transaction),
// with the record's keys already in step; an exception undoes the change.
#pragma once

#include <cstdint>

namespace kelvor {

class TDataCursor;

class TTextWordsUpkeep {
 public:
  // Adds the words of every text-indexed field of a new record.
  virtual void AddRecordTextWords(TDataCursor& Cursor, const uint8_t* Record) = 0;
  // Moves the words from OldRecord's values to NewRecord's; true when any
  // word key was removed or added (the index header must then be written).
  virtual bool UpdateRecordTextWords(TDataCursor& Cursor, const uint8_t* NewRecord, const uint8_t* OldRecord) = 0;
  // Removes the words of a record that goes.
  virtual void RemoveRecordTextWords(TDataCursor& Cursor, const uint8_t* Record) = 0;

 protected:
  ~TTextWordsUpkeep() = default;
};

}  // namespace kelvor
