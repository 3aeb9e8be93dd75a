// The options of the cursor's record, flush and maintenance calls: what each
// flag of a call means, with the defaults an ordinary caller wants, so that a
// call site names what it asks for (AppendRecord(Row, {.RefreshFilter = false})).
#pragma once

#include "foundation/tables/flushoptions.h"

namespace kelvor {

// How AppendRecord inserts a record.
struct TAppendOptions {
  // Range and filters updated, the new record's position found again.
  bool RefreshFilter = true;
  // The record hash is stored with the record.
  bool SetRecordHash = true;
  // The unique-key checks (KELVOR_KEYVIOL) are left out.
  bool SkipKeyChecks = false;
  // Auto-increment fields keep the values the buffer holds.
  bool SkipAutoInc = false;
  // The buffer's bytes 1 to 4 become the record's OriginalNumber.
  bool CopyRecordNo = false;
};

// How ModifyRecord writes over the current record.
struct TModifyOptions {
  // The edit's record lock ends with the write.
  bool UnlockIt = true;
  // Range and filters updated, the record's position found again.
  bool RefreshFilter = true;
  // The unique-key checks (KELVOR_KEYVIOL) are left out.
  bool SkipKeyChecks = false;
};

// How the cursor writes its table's changes (FlushBuffers).
struct TCursorFlushOptions {
  // The blocks are written also by an exclusive cursor, which otherwise only
  // stamps the headers and keeps its blocks cached.
  bool ForceFlush = true;
  // The caches shrink to their set size afterwards.
  bool AdjustBuffers = false;
  // These headers are written (or stamped) even when nothing of their file
  // changed.
  bool ForceDataHeader = false;
  bool ForceIndexHeader = false;
  bool ForceBlobHeader = false;
};

// How AddPrimaryIndex and AddSecondaryIndex fill the new index.
struct TIndexBuildOptions {
  // A record whose key violates the index is removed silently.
  bool SuppressKeyViolation = false;
  // A server passes these callbacks on to its remote client; a local build
  // reports through whatever callbacks the cursor has.
  bool SendProgress = false;
  bool SendDataLost = false;
};

// How OpenBlob opens a field's value and FreeBlob closes it.
struct TBlobOpenOptions {
  // FieldNum counts physical fields instead of logical ones.
  bool UsePhysicalFields = false;
  // The engine opens the value for itself; a caller that opens it to write
  // later takes it over.
  bool SystemBlob = false;
  // Nothing is told to a server (a remote cursor's open values are its own
  // either way).
  bool NoRemoteCall = false;
};

}  // namespace kelvor
