// What the data changes share while they write rows: the values of INSERT
// and UPDATE written into the target's row, the BLOB values a row opened
// released again, and the target's change detection held off while the
// statement's own writes would make its scan cursors move.
#pragma once

#include <cstdint>
#include <vector>

#include "expressions/evaluate.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TDataCursor;

// Writes the values of the statement's target columns (UpdateFields, each
// with its UpdateValues entry) into a row of the target table.
class TColumnValues {
 public:
  // Update: the row is a stored row being changed (a NULL BLOB is emptied
  // rather than cleared, a BLOB value replaces the stored one); otherwise a
  // new row.
  TColumnValues(TDataQuery& Query, TDataCursor& Target, bool Update);

  // Every target column of Row receives its value, evaluated in Context.
  // A value is copied into the value buffer (at most 513 bytes of it) and
  // converted to the column's type when that differs; a value that does not
  // convert raises the execution error naming the column and the value.
  // BLOB columns receive the value from offset 0: a text without its
  // terminating zero, anything else at its full size.
  void Write(uint8_t* Row, const TEvaluationContext& Context);

 private:
  void WriteBlob(const TUpdateField& Column, TExpToken& Value, uint8_t* Row);
  void WriteScalar(const TUpdateField& Column, const TUpdateValue& Source, TExpToken& Value, uint8_t* Row);

  TDataQuery& FQuery;
  TDataCursor& FTarget;
  bool FUpdate;
  std::vector<uint8_t> FBuffer;
};

// Closes every BLOB value the target holds open when it goes (a row's values
// are stored with the row; the source rows' values are read from copies).
class TRowBlobsScope {
 public:
  TRowBlobsScope(TDataCursor& Target, bool HasBlobs) : FTarget(Target), FHasBlobs(HasBlobs) {}
  ~TRowBlobsScope();
  TRowBlobsScope(const TRowBlobsScope&) = delete;
  TRowBlobsScope& operator=(const TRowBlobsScope&) = delete;

 private:
  TDataCursor& FTarget;
  bool FHasBlobs;
};

// Change detection off, while it lives, on every source cursor of the query
// that reads the target's table (same database, table name without case):
// the statement's own writes must not make those cursors find their place
// again.
class TNoChangeDetection {
 public:
  explicit TNoChangeDetection(TDataQuery& Query);
  ~TNoChangeDetection();
  TNoChangeDetection(const TNoChangeDetection&) = delete;
  TNoChangeDetection& operator=(const TNoChangeDetection&) = delete;

 private:
  void Set(bool Value);

  TDataQuery& FQuery;
};

}  // namespace kelvor
