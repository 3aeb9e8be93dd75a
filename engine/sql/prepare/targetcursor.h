// What the definition and maintenance statements share when they run: the
// target cursor made ready in its open mode, whether its table exists, the
// statement's callbacks handed to the cursor, and an open that ends with the
// statement on every path.
#pragma once

#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// The query's target cursor, closed and ready to open: exclusive as asked,
// not temporary, not a result set, not opened by the system.
inline TDataCursor& TargetCursor(TDataQuery& Query, bool Exclusive) {
  TDataCursor& cursor = *Query.ResultTable();
  if (cursor.IsOpen()) cursor.CloseCursor();
  cursor.SetExclusive(Exclusive);
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
  cursor.SetSystemOpen(false);
  return cursor;
}

inline bool TargetTableExists(const TDataCursor& Cursor) {
  return Cursor.DataDirectory().DataTableExists(Cursor.TableName(), false, false);
}

// The statement's progress and data-lost callbacks become the cursor's (set
// after the cursor is opened: closing clears them).
inline void ForwardProgress(const TDataQuery& Query, TDataCursor& Cursor) {
  const TStatementCallbacks& callbacks = Query.QueryStatement().Callbacks();
  Cursor.SetProgressCallback(callbacks.ProgressClientData, callbacks.Progress);
}
inline void ForwardDataLost(const TDataQuery& Query, TDataCursor& Cursor) {
  const TStatementCallbacks& callbacks = Query.QueryStatement().Callbacks();
  Cursor.SetDataLostCallback(callbacks.DataLostClientData, callbacks.DataLost);
}
inline void ForwardSteppedProgressAndLog(const TDataQuery& Query, TDataCursor& Cursor) {
  const TStatementCallbacks& callbacks = Query.QueryStatement().Callbacks();
  Cursor.SetSteppedProgressCallback(callbacks.SteppedProgressClientData, callbacks.SteppedProgress);
  Cursor.SetLogCallback(callbacks.LogClientData, callbacks.Log);
}

// Opens the cursor for the length of a statement's work (SystemOpen: a
// preparation reading the table's definitions) and closes it again, also
// when the work fails (the work's error goes on).
class TTargetOpen {
 public:
  explicit TTargetOpen(TDataCursor& Cursor, bool SystemOpen = false) : FCursor(Cursor) {
    FCursor.SetSystemOpen(SystemOpen);
    TUndoOnError reset([&] { FCursor.SetSystemOpen(false); });
    FCursor.OpenCursor();
    reset.Done();
  }
  ~TTargetOpen() {
    try {
      FCursor.CloseCursor();
    } catch (...) {
      // The work's own error is on its way (a close after success goes
      // through Close, which raises).
    }
    FCursor.SetSystemOpen(false);
  }
  // Closes now, letting a failure of the close raise.
  void Close() { FCursor.CloseCursor(); }
  TTargetOpen(const TTargetOpen&) = delete;
  TTargetOpen& operator=(const TTargetOpen&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace kelvor
